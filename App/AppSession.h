#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <QVariantMap>

#include "BotListModel.h"
#include "Chat/ApprovalDecisionWaiter.h"
#include "Chat/ApprovalPolicyStore.h"
#include "Chat/ChatSessionStore.h"
#include "DemoBot.h"
#include "ImageAttachmentListModel.h"
#include "InspectorTabListModel.h"
#include "Layout/SidebarGrouping.h"
#include "Logging/ComponentLogger.h"
#include "MemoryEntryListModel.h"
#include "MessageListModel.h"
#include "MirelColor.h"
#include "Persistence/ProfileMetadataStore.h"
#include "Persistence/UserStatePersistenceStore.h"
#include "Protocol/EngineIdentity.h"
#include "Runtime/EngineSwitchController.h"
#include "Foundation/LockBox.h"
#include "SessionValues.h"
#include "StateWriteQueue.h"
#include "Terminal/TerminalSessionStore.h"
#include "TerminalProcessHub.h"
#include "Workspace/LazyWorkspaceGate.h"
#include "Workspace/WorkspaceDirectoryWatcher.h"
#include "Workspace/WorkspaceIndex.h"
#include "WorkspaceRootListModel.h"

namespace mirel::app {

// The application's one observable state object: every view reads its state
// here and changes it only through the operations below. Lives on the main
// thread; every property notifies only when its value really changed, and
// the list properties are models whose own signals carry the changes.
// Enumerations appear to QML as their raw texts ("rendered", "fullAccess",
// "qex-base", ...). File work (transcripts, the panel state) runs on worker
// threads and is applied back on the main thread; nothing here blocks it
// but the one small read of the panel state while the session is built.
//
// The parts that talk to an engine (session bindings, the switchable
// transport and the turn coordinator, and with them sending, stopping,
// retrying, approvals and the roster) are added beside the stores below as
// they come; the session does not pretend to have them before.
class AppSession final : public QObject {
    Q_OBJECT

    Q_PROPERTY(mirel::app::BotListModel* bots READ botsModel CONSTANT)
    Q_PROPERTY(QString currentBotID READ currentBotID WRITE setCurrentBotID NOTIFY currentBotIDChanged)
    // The first bot whose id is currentBotID, as a map; empty when none.
    Q_PROPERTY(QVariantMap currentBot READ currentBotMap NOTIFY currentBotChanged)
    Q_PROPERTY(bool isGroupChat READ isGroupChat NOTIFY isGroupChatChanged)
    Q_PROPERTY(QStringList pinnedBotIDs READ pinnedBotIDs WRITE setPinnedBotIDs NOTIFY pinnedBotIDsChanged)
    Q_PROPERTY(QStringList customTags READ customTags WRITE setCustomTags NOTIFY customTagsChanged)
    Q_PROPERTY(mirel::app::WorkspaceRootListModel* workspaces READ workspacesModel CONSTANT)
    // Sorted; the order carries no meaning.
    Q_PROPERTY(QStringList collapsedWorkspaceSections READ collapsedWorkspaceSectionList NOTIFY
                   collapsedWorkspaceSectionsChanged)
    Q_PROPERTY(QStringList expandedIDs READ expandedIDList WRITE setExpandedIDList NOTIFY expandedIDsChanged)
    // Empty when no file is selected.
    Q_PROPERTY(QString selectedFileID READ selectedFileIDText WRITE setSelectedFileIDText NOTIFY
                   selectedFileIDChanged)
    // The selected file's node as a map; empty when none or it no longer resolves.
    Q_PROPERTY(QVariantMap selectedFile READ selectedFileMap NOTIFY selectedFileChanged)
    Q_PROPERTY(QStringList openFileIDs READ openFileIDs NOTIFY openFileIDsChanged)
    Q_PROPERTY(QString previewMode READ previewModeText WRITE setPreviewModeText NOTIFY previewModeChanged)
    Q_PROPERTY(QString codeFont READ codeFontText WRITE setCodeFontText NOTIFY codeFontChanged)
    Q_PROPERTY(mirel::app::InspectorTabListModel* inspectorTabs READ inspectorTabsModel CONSTANT)
    Q_PROPERTY(QString activeInspectorID READ activeInspectorID WRITE setActiveInspectorID NOTIFY
                   activeInspectorIDChanged)
    Q_PROPERTY(bool showsLauncher READ showsLauncher WRITE setShowsLauncher NOTIFY showsLauncherChanged)
    Q_PROPERTY(bool showsAllBots READ showsAllBots WRITE setShowsAllBots NOTIFY showsAllBotsChanged)
    Q_PROPERTY(
        bool showsQuickSearch READ showsQuickSearch WRITE setShowsQuickSearch NOTIFY showsQuickSearchChanged)
    // {id, images, selectedIndex}; empty while no lightbox is open.
    Q_PROPERTY(QVariantMap lightboxState READ lightboxStateMap NOTIFY lightboxStateChanged)
    // An inspector item as a map ({id, kind, title, fileID, targetID}); empty when none.
    Q_PROPERTY(QVariantMap ideProfileTarget READ ideProfileTargetMap WRITE setIdeProfileTargetMap NOTIFY
                   ideProfileTargetChanged)
    Q_PROPERTY(mirel::app::MessageListModel* messages READ messagesModel CONSTANT)
    // The storage keys of the transcripts loaded so far.
    Q_PROPERTY(QStringList transcriptKeys READ transcriptKeys NOTIFY transcriptsChanged)
    Q_PROPERTY(bool isStreaming READ isStreaming NOTIFY isStreamingChanged)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    // {author, excerpt}; empty when none.
    Q_PROPERTY(QVariantMap replyQuote READ replyQuoteMap WRITE setReplyQuoteMap NOTIFY replyQuoteChanged)
    Q_PROPERTY(mirel::app::ImageAttachmentListModel* pendingImages READ pendingImagesModel CONSTANT)
    Q_PROPERTY(QString permissionPreset READ permissionPresetText WRITE setPermissionPresetText NOTIFY
                   permissionPresetChanged)
    Q_PROPERTY(QString selectedModel READ selectedModel WRITE setSelectedModel NOTIFY selectedModelChanged)
    // "qex-base" or "mirel-server"; empty until an engine is up.
    Q_PROPERTY(QString activeEngine READ activeEngineText NOTIFY activeEngineChanged)
    Q_PROPERTY(bool engineBusy READ engineBusy NOTIFY engineBusyChanged)
    // Empty when the last switch did not fail.
    Q_PROPERTY(QString engineError READ engineErrorText NOTIFY engineErrorChanged)
    // {engineKind, coldStartMs, rssBytes}; empty before the first launch.
    Q_PROPERTY(QVariantMap engineBenchmark READ engineBenchmarkMap NOTIFY engineBenchmarkChanged)
    Q_PROPERTY(
        int profileRevision READ profileRevision WRITE setProfileRevision NOTIFY profileRevisionChanged)
    Q_PROPERTY(QString allBotsQuery READ allBotsQuery WRITE setAllBotsQuery NOTIFY allBotsQueryChanged)
    // "tag", "time" or "workspace".
    Q_PROPERTY(
        QString allBotsGroup READ allBotsGroupText WRITE setAllBotsGroupText NOTIFY allBotsGroupChanged)
    Q_PROPERTY(mirel::app::MemoryEntryListModel* memoryEntries READ memoryEntriesModel CONSTANT)
    Q_PROPERTY(
        bool pluginMarkdownOn READ pluginMarkdownOn WRITE setPluginMarkdownOn NOTIFY pluginMarkdownOnChanged)
    Q_PROPERTY(
        bool pluginMermaidOn READ pluginMermaidOn WRITE setPluginMermaidOn NOTIFY pluginMermaidOnChanged)
    Q_PROPERTY(int terminalEpoch READ terminalEpoch NOTIFY terminalEpochChanged)
    Q_PROPERTY(bool isTerminalDrawerVisible READ isTerminalDrawerVisible WRITE setTerminalDrawerVisible NOTIFY
                   isTerminalDrawerVisibleChanged)
    Q_PROPERTY(qreal terminalDrawerHeight READ terminalDrawerHeight WRITE setTerminalDrawerHeight NOTIFY
                   terminalDrawerHeightChanged)

public:
    // The one bot the session shows before the roster arrives.
    static inline const QString placeholderBotID = QStringLiteral("b-default");
    static inline const QString placeholderBotName = QStringLiteral("Mirel");
    static inline const QString filesInspectorID = QStringLiteral("insp.files");
    static inline const QString initialSelectedModel = QStringLiteral("Tarnwell-M5.1-Lite");
    static constexpr int64_t maxMessagesPerSession = 500;
    static constexpr qreal initialTerminalDrawerHeight = 220;

    // Builds the stores in start-up order, the placeholder bot, and restores
    // the saved panel state and the current transcript unless
    // MIREL_DISABLE_STATE_PERSISTENCE is "1". `logger` may be null.
    explicit AppSession(std::shared_ptr<LogSink> logger, QObject* parent = nullptr);
    ~AppSession() override;

    // --- Bots ---
    BotListModel* botsModel() { return &bots_; }
    const std::vector<DemoBot>& bots() const { return bots_.rows(); }
    void setBots(std::vector<DemoBot> bots);
    void appendBot(DemoBot bot);
    QString currentBotID() const { return currentBotID_; }
    void setCurrentBotID(const QString& id);
    std::optional<DemoBot> currentBot() const;
    QVariantMap currentBotMap() const;
    bool isGroupChat() const { return isGroupChat_; }
    QStringList pinnedBotIDs() const { return pinnedBotIDs_; }
    void setPinnedBotIDs(const QStringList& ids);
    QStringList customTags() const { return customTags_; }
    void setCustomTags(const QStringList& tags);

    // --- Workspaces and files ---
    WorkspaceRootListModel* workspacesModel() { return &workspaces_; }
    const std::vector<FileNode>& workspaces() const { return workspaces_.rows(); }
    void setWorkspaces(std::vector<FileNode> roots);
    // Workspace root id to the root folder's path. Not observed.
    std::map<QString, QString>& workspaceURLs() { return workspaceURLs_; }
    const std::set<QString>& collapsedWorkspaceSections() const { return collapsedWorkspaceSections_; }
    QStringList collapsedWorkspaceSectionList() const;
    const std::set<QString>& expandedIDs() const { return expandedIDs_; }
    void setExpandedIDs(std::set<QString> ids);
    QStringList expandedIDList() const;
    void setExpandedIDList(const QStringList& ids);
    const std::optional<QString>& selectedFileID() const { return selectedFileID_; }
    void setSelectedFileID(const std::optional<QString>& id);
    QString selectedFileIDText() const { return selectedFileID_.value_or(QString()); }
    void setSelectedFileIDText(const QString& id);
    std::optional<FileNode> selectedFile() const { return selectedFile_; }
    QVariantMap selectedFileMap() const;
    QStringList openFileIDs() const { return openFileIDs_; }
    PreviewMode previewMode() const { return previewMode_; }
    void setPreviewMode(PreviewMode mode);
    QString previewModeText() const { return PreviewModes::rawValue(previewMode_); }
    void setPreviewModeText(const QString& raw);
    design::CodeFontChoice codeFont() const { return codeFont_; }
    void setCodeFont(design::CodeFontChoice choice);
    // "vevedoza" or "sfmono".
    QString codeFontText() const { return design::CodeFontChoices::rawValue(codeFont_); }
    void setCodeFontText(const QString& raw);

    // --- Inspector and popovers ---
    InspectorTabListModel* inspectorTabsModel() { return &inspectorTabs_; }
    const std::vector<InspectorItem>& inspectorTabs() const { return inspectorTabs_.rows(); }
    void setInspectorTabs(std::vector<InspectorItem> tabs);
    QString activeInspectorID() const { return activeInspectorID_; }
    void setActiveInspectorID(const QString& id);
    bool showsLauncher() const { return showsLauncher_; }
    void setShowsLauncher(bool shows);
    bool showsAllBots() const { return showsAllBots_; }
    void setShowsAllBots(bool shows);
    bool showsQuickSearch() const { return showsQuickSearch_; }
    void setShowsQuickSearch(bool shows);
    const std::optional<ChatImageLightboxState>& lightboxState() const { return lightboxState_; }
    void setLightboxState(const std::optional<ChatImageLightboxState>& state);
    QVariantMap lightboxStateMap() const;
    const std::optional<InspectorItem>& ideProfileTarget() const { return ideProfileTarget_; }
    void setIdeProfileTarget(const std::optional<InspectorItem>& item);
    QVariantMap ideProfileTargetMap() const;
    void setIdeProfileTargetMap(const QVariantMap& map);

    // --- Conversation ---
    MessageListModel* messagesModel() { return &messages_; }
    const std::vector<ChatMessage>& messages() const { return messages_.rows(); }
    // Transcript storage key to the transcripts loaded so far.
    const std::map<QString, std::vector<ChatMessage>>& transcripts() const { return transcripts_; }
    QStringList transcriptKeys() const;
    bool isStreaming() const { return isStreaming_; }
    QString draft() const { return draft_; }
    void setDraft(const QString& text);
    const std::optional<ReplyQuote>& replyQuote() const { return replyQuote_; }
    void setReplyQuote(const std::optional<ReplyQuote>& quote);
    QVariantMap replyQuoteMap() const;
    void setReplyQuoteMap(const QVariantMap& map);
    ImageAttachmentListModel* pendingImagesModel() { return &pendingImages_; }
    const std::vector<ChatImageAttachment>& pendingImages() const { return pendingImages_.rows(); }
    void setPendingImages(std::vector<ChatImageAttachment> images);
    ComposerPermissionPreset permissionPreset() const { return permissionPreset_; }
    void setPermissionPreset(ComposerPermissionPreset preset);
    QString permissionPresetText() const { return ComposerPermissionPresets::rawValue(permissionPreset_); }
    void setPermissionPresetText(const QString& raw);
    QString selectedModel() const { return selectedModel_; }
    // Also copies the value where the chat transport reads it for each turn.
    void setSelectedModel(const QString& model);

    // --- Engine ---
    const std::optional<EngineKind>& activeEngine() const { return activeEngine_; }
    QString activeEngineText() const;
    bool engineBusy() const { return engineBusy_; }
    const std::optional<QString>& engineError() const { return engineError_; }
    QString engineErrorText() const { return engineError_.value_or(QString()); }
    const std::optional<EngineBenchmark>& engineBenchmark() const { return engineBenchmark_; }
    QVariantMap engineBenchmarkMap() const;

    // --- Profiles, all-bots popover, memory panel, plug-ins ---
    int profileRevision() const { return profileRevision_; }
    void setProfileRevision(int revision);
    QString allBotsQuery() const { return allBotsQuery_; }
    void setAllBotsQuery(const QString& query);
    SidebarGroupKind allBotsGroup() const { return allBotsGroup_; }
    void setAllBotsGroup(SidebarGroupKind kind);
    QString allBotsGroupText() const { return sidebarGroupKindRawValue(allBotsGroup_); }
    void setAllBotsGroupText(const QString& raw);
    MemoryEntryListModel* memoryEntriesModel() { return &memoryEntries_; }
    const std::vector<MemoryDemoEntry>& memoryEntries() const { return memoryEntries_.rows(); }
    void setMemoryEntries(std::vector<MemoryDemoEntry> entries);
    bool pluginMarkdownOn() const { return pluginMarkdownOn_; }
    void setPluginMarkdownOn(bool on);
    bool pluginMermaidOn() const { return pluginMermaidOn_; }
    void setPluginMermaidOn(bool on);

    // --- Terminal ---
    int terminalEpoch() const { return terminalEpoch_; }
    void bumpTerminalEpoch();
    bool isTerminalDrawerVisible() const { return isTerminalDrawerVisible_; }
    void setTerminalDrawerVisible(bool visible);
    qreal terminalDrawerHeight() const { return terminalDrawerHeight_; }
    void setTerminalDrawerHeight(qreal height);

    // --- Parts the session owns (not observed) ---
    const std::shared_ptr<LogSink>& logger() const { return logger_; }
    TerminalProcessHub& processHub() { return *processHub_; }
    WorkspaceDirectoryWatcher& directoryWatcher() { return *directoryWatcher_; }
    const std::shared_ptr<LockBox<QString>>& selectedModelBox() const { return selectedModelBox_; }
    const std::shared_ptr<LockBox<QString>>& currentBotIDBox() const { return currentBotIDBox_; }
    ProfileMetadataStore& profileStore() { return *profileStore_; }
    ChatSessionStore& transcriptStore() { return *transcriptStore_; }
    ApprovalDecisionWaiter& approvalWaiter() { return *approvalWaiter_; }
    ApprovalPolicyStore& approvalPolicyStore() { return *approvalPolicyStore_; }
    const UserStatePersistenceStore& userStateStore() const { return *userStateStore_; }
    LazyWorkspaceGate& lazyWorkspaceGate() { return lazyWorkspaceGate_; }
    WorkspaceIndex& workspaceIndex() { return workspaceIndex_; }
    EngineSwitchController& engineSwitchController() { return *engineSwitchController_; }
    TerminalSessionStore& terminals() { return *terminals_; }
    // Bot id to the id of its last reply the user has seen.
    const std::map<QString, QString>& acknowledgedMessageIDs() const { return acknowledgedMessageIDs_; }
    bool isStatePersistenceEnabled() const { return persistenceEnabled_; }

    // --- Operations ---
    // Keeps the outgoing conversation, makes the bot current, pins it, marks
    // it active, shows its transcript (from memory, else read from its file)
    // and closes the all-bots popover. An id that names no bot does nothing.
    Q_INVOKABLE void selectBot(const QString& botID);
    // Selects the file, adds it to the open files and, with `inInspector`,
    // shows it in its own preview tab; then saves the panel state. An id that
    // resolves to no node, or to a folder, changes nothing.
    Q_INVOKABLE void openFile(const QString& fileID, bool inInspector);
    // Closes the file's tab and every inspector tab showing it, moving the
    // selection and the active tab on; then saves the panel state.
    Q_INVOKABLE void closeFile(const QString& fileID);
    void openInspector(InspectorKind kind);
    Q_INVOKABLE void openInspector(const QString& kindRaw);
    // The tab bar's close: the file a tab showed leaves the open files, the
    // last remaining tab becomes active when the active one closed (none
    // when no tab remains); logs "ui.tabs" "tab_closed".
    Q_INVOKABLE void closeInspectorTab(const QString& tabID);
    // The terminal's close: like closeInspectorTab() for the tabs, but falls
    // back to "insp.files" and leaves the open files alone.
    Q_INVOKABLE void closeInspector(const QString& tabID);
    // Writes the panel state file in the background; does nothing when
    // state persistence is off. A failed write is dropped.
    Q_INVOKABLE void saveUIState();
    Q_INVOKABLE void toggleWorkspaceSectionCollapsed(const QString& title);
    std::optional<FileNode> resolveFileNode(const QString& nodeID) const;
    Q_INVOKABLE QVariantMap resolveFileNodeMap(const QString& nodeID) const;
    // The key under which the bot's transcript is cached and stored.
    Q_INVOKABLE QString transcriptKey(const QString& botID) const;
    // The bot's JSON Lines transcript file, whether or not it exists.
    Q_INVOKABLE QString transcriptFilePath(const QString& botID) const;
    // Blocks until the file writes asked for so far have finished.
    void flushPendingWrites();

    // "刚刚" below a minute (future dates too), else whole minutes + "m" up
    // to an hour, whole hours + "h" below a day, whole days + "d".
    static QString relativeTimeLabel(const QDateTime& date, const QDateTime& now);
    // ~/.mirel/default-workspace, created (owner-only) when missing; the path
    // is returned even when it cannot be made.
    static QString defaultWorkspaceURL();

Q_SIGNALS:
    void currentBotIDChanged();
    void currentBotChanged();
    void isGroupChatChanged();
    void pinnedBotIDsChanged();
    void customTagsChanged();
    void collapsedWorkspaceSectionsChanged();
    void expandedIDsChanged();
    void selectedFileIDChanged();
    void selectedFileChanged();
    void openFileIDsChanged();
    void previewModeChanged();
    void codeFontChanged();
    void activeInspectorIDChanged();
    void showsLauncherChanged();
    void showsAllBotsChanged();
    void showsQuickSearchChanged();
    void lightboxStateChanged();
    void ideProfileTargetChanged();
    void transcriptsChanged();
    void isStreamingChanged();
    void draftChanged();
    void replyQuoteChanged();
    void permissionPresetChanged();
    void selectedModelChanged();
    void activeEngineChanged();
    void engineBusyChanged();
    void engineErrorChanged();
    void engineBenchmarkChanged();
    void profileRevisionChanged();
    void allBotsQueryChanged();
    void allBotsGroupChanged();
    void pluginMarkdownOnChanged();
    void pluginMermaidOnChanged();
    void terminalEpochChanged();
    void isTerminalDrawerVisibleChanged();
    void terminalDrawerHeightChanged();

private:
    void buildParts();
    void createPlaceholderBot();
    void restoreSavedState();
    void setOpenFileIDs(const QStringList& ids);
    void refreshCurrentBot();
    void refreshSelectedFile();
    void refreshMessagesFromStore();
    void activateOrAppendTab(const InspectorItem& item);
    // Moves the open transcript into the cache and saves it when it changed
    // since it was loaded or last saved.
    void keepOpenTranscript();
    void showTranscript(const QString& key);
    void loadTranscriptInBackground(const QString& key);
    void saveTranscriptInBackground(const QString& key, std::vector<ChatMessage> messages);

    std::shared_ptr<LogSink> logger_;
    ComponentLogger sessionLog_;
    ComponentLogger tabsLog_;
    bool persistenceEnabled_ = true;

    // Built in this order by buildParts().
    std::unique_ptr<TerminalProcessHub> processHub_;
    std::unique_ptr<WorkspaceDirectoryWatcher> directoryWatcher_;
    std::shared_ptr<LockBox<QString>> selectedModelBox_;
    std::shared_ptr<LockBox<QString>> currentBotIDBox_;
    std::unique_ptr<ProfileMetadataStore> profileStore_;
    std::unique_ptr<ChatSessionStore> transcriptStore_;
    std::unique_ptr<ApprovalDecisionWaiter> approvalWaiter_;
    std::unique_ptr<ApprovalPolicyStore> approvalPolicyStore_;
    std::shared_ptr<const UserStatePersistenceStore> userStateStore_;
    LazyWorkspaceGate lazyWorkspaceGate_;
    WorkspaceIndex workspaceIndex_;
    std::unique_ptr<EngineSwitchController> engineSwitchController_;
    std::unique_ptr<TerminalSessionStore> terminals_;

    BotListModel bots_;
    QString currentBotID_;
    std::optional<DemoBot> currentBot_;
    bool isGroupChat_ = false;
    QStringList pinnedBotIDs_;
    QStringList customTags_;
    WorkspaceRootListModel workspaces_;
    std::map<QString, QString> workspaceURLs_;
    std::set<QString> collapsedWorkspaceSections_;
    std::set<QString> expandedIDs_;
    std::optional<QString> selectedFileID_;
    std::optional<FileNode> selectedFile_;
    QStringList openFileIDs_;
    PreviewMode previewMode_ = PreviewMode::rendered;
    design::CodeFontChoice codeFont_ = design::CodeFontChoice::veveDoza;
    InspectorTabListModel inspectorTabs_;
    QString activeInspectorID_ = filesInspectorID;
    bool showsLauncher_ = false;
    bool showsAllBots_ = false;
    bool showsQuickSearch_ = false;
    std::optional<ChatImageLightboxState> lightboxState_;
    std::optional<InspectorItem> ideProfileTarget_;
    MessageListModel messages_;
    std::map<QString, std::vector<ChatMessage>> transcripts_;
    // The key whose transcript the transcript store shows, and whether its
    // file has been read: until then the store holds only lines added since,
    // and nothing is saved, so an unread file is never saved over.
    QString shownTranscriptKey_;
    bool shownTranscriptLoaded_ = false;
    std::set<QString> loadingTranscripts_;
    bool isStreaming_ = false;
    QString draft_;
    std::optional<ReplyQuote> replyQuote_;
    ImageAttachmentListModel pendingImages_;
    ComposerPermissionPreset permissionPreset_ = ComposerPermissionPreset::fullAccess;
    QString selectedModel_ = initialSelectedModel;
    std::optional<EngineKind> activeEngine_;
    bool engineBusy_ = false;
    std::optional<QString> engineError_;
    std::optional<EngineBenchmark> engineBenchmark_;
    int profileRevision_ = 0;
    QString allBotsQuery_;
    SidebarGroupKind allBotsGroup_ = SidebarGroupKind::tag;
    MemoryEntryListModel memoryEntries_;
    bool pluginMarkdownOn_ = true;
    bool pluginMermaidOn_ = true;
    int terminalEpoch_ = 0;
    bool isTerminalDrawerVisible_ = false;
    qreal terminalDrawerHeight_ = initialTerminalDrawerHeight;
    std::map<QString, QString> acknowledgedMessageIDs_;

    // Declared last so that they are torn down first: pending writes reach
    // disk and running reads finish before the stores they use go away.
    StateWriteQueue writes_;
    QThreadPool readPool_;
};

} // namespace mirel::app
