#include "AppSession.h"

#include <cmath>

#include <QDir>

#include "EngineLaunch.h"
#include "SessionVariants.h"

namespace mirel::app {

namespace {

// Assigns and reports whether the value changed, so that every setter
// notifies only on a real change.
template <typename T> bool assign(T& field, const T& value) {
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}

QStringList sortedList(const std::set<QString>& texts) {
    return QStringList(texts.begin(), texts.end());
}

} // namespace

AppSession::AppSession(std::shared_ptr<LogSink> logger, QObject* parent)
    : QObject(parent), logger_(std::move(logger)), sessionLog_(logger_, QStringLiteral("ui.session")),
      tabsLog_(logger_, QStringLiteral("ui.tabs")),
      persistenceEnabled_(qEnvironmentVariable("MIREL_DISABLE_STATE_PERSISTENCE") != QStringLiteral("1")) {
    readPool_.setMaxThreadCount(2);
    readPool_.setObjectName(QStringLiteral("mirel.session-reads"));
    buildParts();
    inspectorTabs_.setRows(
        {InspectorItem{filesInspectorID, InspectorKind::files,
                       InspectorKinds::defaultTitle(InspectorKind::files), std::nullopt, std::nullopt}});
    createPlaceholderBot();
    // The turn coordinator's callbacks are installed here once the engine
    // connection is part of the session.
    if (persistenceEnabled_) {
        restoreSavedState();
    } else {
        shownTranscriptKey_ = transcriptKey(currentBotID_);
        shownTranscriptLoaded_ = true;
    }
}

AppSession::~AppSession() {
    readPool_.waitForDone();
    writes_.waitForIdle();
}

void AppSession::buildParts() {
    processHub_ = std::make_unique<TerminalProcessHub>();
    directoryWatcher_ = std::make_unique<WorkspaceDirectoryWatcher>();
    selectedModelBox_ = std::make_shared<LockBox<QString>>(selectedModel_);
    currentBotIDBox_ = std::make_shared<LockBox<QString>>(currentBotID_);
    profileStore_ = std::make_unique<ProfileMetadataStore>(ProfileMetadataStore::defaultURL());
    // The session bindings are built here.
    transcriptStore_ = std::make_unique<ChatSessionStore>(std::vector<ChatMessage>{}, logger_);
    // The switchable transport (offline until an engine is up) is built here.
    approvalWaiter_ = std::make_unique<ApprovalDecisionWaiter>();
    // The turn coordinator is built here, on the transcript store, the
    // transport and the approval waiter.
    approvalPolicyStore_ =
        std::make_unique<ApprovalPolicyStore>(ApprovalPolicyStore::defaultFileURL(), logger_);
    userStateStore_ = std::make_shared<const UserStatePersistenceStore>(
        QDir::homePath() + QStringLiteral("/.mirel"), maxMessagesPerSession, logger_);
    lazyWorkspaceGate_ = LazyWorkspaceGate();
    std::shared_ptr<LogSink> launchLogger = logger_;
    engineSwitchController_ = std::make_unique<EngineSwitchController>(
        logger_, [launchLogger](EngineKind kind) { return EngineLaunch::switchEngine(kind, launchLogger); });
    terminals_ = TerminalSessionStore::makeDefault(logger_);
}

void AppSession::createPlaceholderBot() {
    setBots({DemoBot(placeholderBotID, placeholderBotName, false, MirelBotStatus::idle, QString(), {},
                     QString(), DemoBot::defaultColorHex)});
    setCurrentBotID(placeholderBotID);
}

// --- Bots ---

void AppSession::setBots(std::vector<DemoBot> bots) {
    bots_.setRows(std::move(bots));
    refreshCurrentBot();
}

void AppSession::appendBot(DemoBot bot) {
    std::vector<DemoBot> next = bots_.rows();
    next.push_back(std::move(bot));
    setBots(std::move(next));
}

void AppSession::setCurrentBotID(const QString& id) {
    if (!assign(currentBotID_, id)) {
        return;
    }
    currentBotIDBox_->set(id);
    Q_EMIT currentBotIDChanged();
    refreshCurrentBot();
}

std::optional<DemoBot> AppSession::currentBot() const {
    return currentBot_;
}

QVariantMap AppSession::currentBotMap() const {
    return currentBot_ ? toVariantMap(*currentBot_) : QVariantMap();
}

void AppSession::refreshCurrentBot() {
    const DemoBot* found = bots_.find(currentBotID_);
    std::optional<DemoBot> next = found ? std::optional<DemoBot>(*found) : std::nullopt;
    if (assign(currentBot_, next)) {
        Q_EMIT currentBotChanged();
    }
    if (assign(isGroupChat_, currentBot_ && currentBot_->isGroup)) {
        Q_EMIT isGroupChatChanged();
    }
}

void AppSession::setPinnedBotIDs(const QStringList& ids) {
    if (assign(pinnedBotIDs_, ids)) {
        Q_EMIT pinnedBotIDsChanged();
    }
}

void AppSession::setCustomTags(const QStringList& tags) {
    if (assign(customTags_, tags)) {
        Q_EMIT customTagsChanged();
    }
}

// --- Workspaces and files ---

void AppSession::setWorkspaces(std::vector<FileNode> roots) {
    if (roots == workspaces_.rows()) {
        return;
    }
    workspaces_.setRows(std::move(roots));
    refreshSelectedFile();
}

QStringList AppSession::collapsedWorkspaceSectionList() const {
    return sortedList(collapsedWorkspaceSections_);
}

void AppSession::setExpandedIDs(std::set<QString> ids) {
    if (assign(expandedIDs_, ids)) {
        Q_EMIT expandedIDsChanged();
    }
}

QStringList AppSession::expandedIDList() const {
    return sortedList(expandedIDs_);
}

void AppSession::setExpandedIDList(const QStringList& ids) {
    setExpandedIDs(std::set<QString>(ids.begin(), ids.end()));
}

void AppSession::setSelectedFileID(const std::optional<QString>& id) {
    if (assign(selectedFileID_, id)) {
        Q_EMIT selectedFileIDChanged();
        refreshSelectedFile();
    }
}

void AppSession::setSelectedFileIDText(const QString& id) {
    setSelectedFileID(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
}

QVariantMap AppSession::selectedFileMap() const {
    return selectedFile_ ? toVariantMap(*selectedFile_) : QVariantMap();
}

void AppSession::refreshSelectedFile() {
    std::optional<FileNode> next = selectedFileID_ ? resolveFileNode(*selectedFileID_) : std::nullopt;
    if (assign(selectedFile_, next)) {
        Q_EMIT selectedFileChanged();
    }
}

void AppSession::setOpenFileIDs(const QStringList& ids) {
    if (assign(openFileIDs_, ids)) {
        Q_EMIT openFileIDsChanged();
    }
}

void AppSession::setPreviewMode(PreviewMode mode) {
    if (assign(previewMode_, mode)) {
        Q_EMIT previewModeChanged();
    }
}

void AppSession::setPreviewModeText(const QString& raw) {
    if (const auto mode = PreviewModes::fromRawValue(raw)) {
        setPreviewMode(*mode);
    }
}

void AppSession::setCodeFont(design::CodeFontChoice choice) {
    if (assign(codeFont_, choice)) {
        Q_EMIT codeFontChanged();
    }
}

void AppSession::setCodeFontText(const QString& raw) {
    if (const auto choice = design::CodeFontChoices::fromRawValue(raw)) {
        setCodeFont(*choice);
    }
}

// --- Inspector and popovers ---

void AppSession::setInspectorTabs(std::vector<InspectorItem> tabs) {
    inspectorTabs_.setRows(std::move(tabs));
}

void AppSession::setActiveInspectorID(const QString& id) {
    if (assign(activeInspectorID_, id)) {
        Q_EMIT activeInspectorIDChanged();
    }
}

void AppSession::setShowsLauncher(bool shows) {
    if (assign(showsLauncher_, shows)) {
        Q_EMIT showsLauncherChanged();
    }
}

void AppSession::setShowsAllBots(bool shows) {
    if (assign(showsAllBots_, shows)) {
        Q_EMIT showsAllBotsChanged();
    }
}

void AppSession::setShowsQuickSearch(bool shows) {
    if (assign(showsQuickSearch_, shows)) {
        Q_EMIT showsQuickSearchChanged();
    }
}

void AppSession::setLightboxState(const std::optional<ChatImageLightboxState>& state) {
    if (assign(lightboxState_, state)) {
        Q_EMIT lightboxStateChanged();
    }
}

QVariantMap AppSession::lightboxStateMap() const {
    return lightboxState_ ? toVariantMap(*lightboxState_) : QVariantMap();
}

void AppSession::setIdeProfileTarget(const std::optional<InspectorItem>& item) {
    if (assign(ideProfileTarget_, item)) {
        Q_EMIT ideProfileTargetChanged();
    }
}

QVariantMap AppSession::ideProfileTargetMap() const {
    return ideProfileTarget_ ? toVariantMap(*ideProfileTarget_) : QVariantMap();
}

void AppSession::setIdeProfileTargetMap(const QVariantMap& map) {
    setIdeProfileTarget(inspectorItemFromVariant(map));
}

// --- Conversation ---

QStringList AppSession::transcriptKeys() const {
    QStringList keys;
    for (const auto& [key, messages] : transcripts_) {
        keys.append(key);
    }
    return keys;
}

void AppSession::refreshMessagesFromStore() {
    std::vector<ChatMessage> current = transcriptStore_->messages();
    bool streaming = false;
    for (const ChatMessage& m : current) {
        if (m.role == ChatRole::assistant && m.status == ChatMessageStatus::streaming) {
            streaming = true;
            break;
        }
    }
    messages_.setRows(std::move(current));
    if (assign(isStreaming_, streaming)) {
        Q_EMIT isStreamingChanged();
    }
}

void AppSession::setDraft(const QString& text) {
    if (assign(draft_, text)) {
        Q_EMIT draftChanged();
    }
}

void AppSession::setReplyQuote(const std::optional<ReplyQuote>& quote) {
    if (assign(replyQuote_, quote)) {
        Q_EMIT replyQuoteChanged();
    }
}

QVariantMap AppSession::replyQuoteMap() const {
    return replyQuote_ ? toVariantMap(*replyQuote_) : QVariantMap();
}

void AppSession::setReplyQuoteMap(const QVariantMap& map) {
    setReplyQuote(replyQuoteFromVariant(map));
}

void AppSession::setPendingImages(std::vector<ChatImageAttachment> images) {
    pendingImages_.setRows(std::move(images));
}

void AppSession::setPermissionPreset(ComposerPermissionPreset preset) {
    if (assign(permissionPreset_, preset)) {
        Q_EMIT permissionPresetChanged();
    }
}

void AppSession::setPermissionPresetText(const QString& raw) {
    if (const auto preset = ComposerPermissionPresets::fromRawValue(raw)) {
        setPermissionPreset(*preset);
    }
}

void AppSession::setSelectedModel(const QString& model) {
    if (assign(selectedModel_, model)) {
        selectedModelBox_->set(model);
        Q_EMIT selectedModelChanged();
    }
}

// --- Engine ---

QString AppSession::activeEngineText() const {
    return activeEngine_ ? EngineKinds::rawValueQ(*activeEngine_) : QString();
}

QVariantMap AppSession::engineBenchmarkMap() const {
    return engineBenchmark_ ? toVariantMap(*engineBenchmark_) : QVariantMap();
}

// --- Profiles, all-bots popover, memory panel, plug-ins ---

void AppSession::setProfileRevision(int revision) {
    if (assign(profileRevision_, revision)) {
        Q_EMIT profileRevisionChanged();
    }
}

void AppSession::setAllBotsQuery(const QString& query) {
    if (assign(allBotsQuery_, query)) {
        Q_EMIT allBotsQueryChanged();
    }
}

void AppSession::setAllBotsGroup(SidebarGroupKind kind) {
    if (assign(allBotsGroup_, kind)) {
        Q_EMIT allBotsGroupChanged();
    }
}

void AppSession::setAllBotsGroupText(const QString& raw) {
    if (const auto kind = sidebarGroupKindFromRawValue(raw)) {
        setAllBotsGroup(*kind);
    }
}

void AppSession::setMemoryEntries(std::vector<MemoryDemoEntry> entries) {
    memoryEntries_.setRows(std::move(entries));
}

void AppSession::setPluginMarkdownOn(bool on) {
    if (assign(pluginMarkdownOn_, on)) {
        Q_EMIT pluginMarkdownOnChanged();
    }
}

void AppSession::setPluginMermaidOn(bool on) {
    if (assign(pluginMermaidOn_, on)) {
        Q_EMIT pluginMermaidOnChanged();
    }
}

// --- Terminal ---

void AppSession::bumpTerminalEpoch() {
    ++terminalEpoch_;
    Q_EMIT terminalEpochChanged();
}

void AppSession::setTerminalDrawerVisible(bool visible) {
    if (assign(isTerminalDrawerVisible_, visible)) {
        Q_EMIT isTerminalDrawerVisibleChanged();
    }
}

void AppSession::setTerminalDrawerHeight(qreal height) {
    if (std::isfinite(height) && assign(terminalDrawerHeight_, height)) {
        Q_EMIT terminalDrawerHeightChanged();
    }
}

} // namespace mirel::app
