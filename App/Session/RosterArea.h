#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>

#include <QDateTime>
#include <QStringList>

#include "BotListModel.h"
#include "DemoBot.h"
#include "Foundation/LockBox.h"
#include "SessionArea.h"
#include "SessionKitValues.h"

namespace mirel::app {

// The bots and the sidebar: the roster in sidebar order, the current bot,
// pins, tags, the collapsed workspace sections and the all-bots popover.
class RosterArea : public mirel::app::SessionArea {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the session.")

    Q_PROPERTY(mirel::app::BotListModel* bots READ botsModel CONSTANT)
    Q_PROPERTY(QString currentBotID READ currentBotID WRITE setCurrentBotID NOTIFY currentBotIDChanged)
    // The first bot whose id is currentBotID; the bot with no id when none.
    Q_PROPERTY(mirel::app::DemoBot currentBot READ currentBotValue NOTIFY currentBotChanged)
    Q_PROPERTY(bool isGroupChat READ isGroupChat NOTIFY isGroupChatChanged)
    Q_PROPERTY(QStringList pinnedBotIDs READ pinnedBotIDs WRITE setPinnedBotIDs NOTIFY pinnedBotIDsChanged)
    Q_PROPERTY(QStringList customTags READ customTags WRITE setCustomTags NOTIFY customTagsChanged)
    // Sorted; the order carries no meaning.
    Q_PROPERTY(QStringList collapsedWorkspaceSections READ collapsedWorkspaceSectionList NOTIFY
                   collapsedWorkspaceSectionsChanged)
    Q_PROPERTY(bool showsAllBots READ showsAllBots WRITE setShowsAllBots NOTIFY showsAllBotsChanged)
    Q_PROPERTY(QString allBotsQuery READ allBotsQuery WRITE setAllBotsQuery NOTIFY allBotsQueryChanged)
    Q_PROPERTY(mirel::app::SidebarGroups::SidebarGroup allBotsGroup READ allBotsGroupValue WRITE
                   setAllBotsGroupValue NOTIFY allBotsGroupChanged)

public:
    // The one bot the session shows before the roster arrives.
    static inline const QString placeholderBotID = QStringLiteral("b-default");
    static inline const QString placeholderBotName = QStringLiteral("Mirel");

    // Holds the placeholder bot as the current bot.
    explicit RosterArea(AppSession& session);

    BotListModel* botsModel() { return &bots_; }
    const std::vector<DemoBot>& bots() const { return bots_.rows(); }
    void setBots(std::vector<DemoBot> bots);
    void appendBot(DemoBot bot);
    QString currentBotID() const { return currentBotID_; }
    // Also copies the id where the chat transport reads it for each turn.
    void setCurrentBotID(const QString& id);
    const std::optional<DemoBot>& currentBot() const { return currentBot_; }
    DemoBot currentBotValue() const { return currentBot_.value_or(DemoBot()); }
    bool isGroupChat() const { return isGroupChat_; }
    QStringList pinnedBotIDs() const { return pinnedBotIDs_; }
    void setPinnedBotIDs(const QStringList& ids);
    QStringList customTags() const { return customTags_; }
    void setCustomTags(const QStringList& tags);
    const std::set<QString>& collapsedWorkspaceSections() const { return collapsedWorkspaceSections_; }
    QStringList collapsedWorkspaceSectionList() const;
    Q_INVOKABLE void toggleWorkspaceSectionCollapsed(const QString& title);
    bool showsAllBots() const { return showsAllBots_; }
    void setShowsAllBots(bool shows);
    QString allBotsQuery() const { return allBotsQuery_; }
    void setAllBotsQuery(const QString& query);
    SidebarGroupKind allBotsGroup() const { return allBotsGroup_; }
    void setAllBotsGroup(SidebarGroupKind kind);
    SidebarGroups::SidebarGroup allBotsGroupValue() const { return SidebarGroups::of(allBotsGroup_); }
    void setAllBotsGroupValue(SidebarGroups::SidebarGroup group) {
        setAllBotsGroup(SidebarGroups::kind(group));
    }

    // The current bot's id where transport closures read it off the main thread.
    const std::shared_ptr<LockBox<QString>>& currentBotIDBox() const { return currentBotIDBox_; }
    // Bot id to the id of its last reply the user has seen (saved with the
    // panel state).
    const std::map<QString, QString>& acknowledgedMessageIDs() const { return acknowledgedMessageIDs_; }
    void setAcknowledgedMessageIDs(std::map<QString, QString> ids) {
        acknowledgedMessageIDs_ = std::move(ids);
    }

    // Makes a known bot current, pins it and marks it active now (which moves
    // it up in the sidebar's time grouping). False for an unknown id.
    bool makeCurrent(const QString& botID);
    // Writes the bot back only when its status changes.
    void setBotStatus(const QString& botID, MirelBotStatus status);
    // Records `messageID` as the bot's last reply the user has seen; true
    // when that changed the record.
    bool acknowledge(const QString& botID, const QString& messageID);

    // "刚刚" below a minute (future dates too), else whole minutes + "m" up
    // to an hour, whole hours + "h" below a day, whole days + "d".
    static QString relativeTimeLabel(const QDateTime& date, const QDateTime& now);

Q_SIGNALS:
    void currentBotIDChanged();
    void currentBotChanged();
    void isGroupChatChanged();
    void pinnedBotIDsChanged();
    void customTagsChanged();
    void collapsedWorkspaceSectionsChanged();
    void showsAllBotsChanged();
    void allBotsQueryChanged();
    void allBotsGroupChanged();

private:
    void refreshCurrentBot();

    std::shared_ptr<LockBox<QString>> currentBotIDBox_;
    BotListModel bots_;
    QString currentBotID_;
    std::optional<DemoBot> currentBot_;
    bool isGroupChat_ = false;
    QStringList pinnedBotIDs_;
    QStringList customTags_;
    std::set<QString> collapsedWorkspaceSections_;
    bool showsAllBots_ = false;
    QString allBotsQuery_;
    SidebarGroupKind allBotsGroup_ = SidebarGroupKind::tag;
    std::map<QString, QString> acknowledgedMessageIDs_;
};

} // namespace mirel::app
