#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <QDateTime>
#include <QStringList>

#include "Chat/RosterBotProjector.h"
#include "Engine/EngineClient.h"
#include "Logging/ComponentLogger.h"

#include "Seams/LockBox.h"
#include "Models/BotListModel.h"
#include "Session/SessionArea.h"
#include "Values/DemoBot.h"
#include "Values/SessionKitValues.h"

namespace mirel::app {

class RosterSync;

// The bots: the roster in sidebar order, the current bot, the pinned bots,
// each bot's last seen reply, and the changes the user makes to a bot (sent
// to the engine through the session's RosterSync). How the sidebar groups
// them (tags, workspace sections, the all-bots popover) is the sidebar's.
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
    // The last roster read held no bot; the session keeps the list it had.
    Q_PROPERTY(bool rosterEmpty READ rosterEmpty NOTIFY rosterEmptyChanged)

public:
    // The one bot the session shows before the roster arrives; an engine that
    // keeps a roster stores it as a bot of its own when its roster is empty.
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

    // --- The engine roster ---
    // Reads "roster/list" from the current engine on the roster's worker and
    // applies it on the main thread: the bots (keeping those still being
    // stored), the custom tags and the roster's workspaces. The one-time move
    // of older local state runs first when it has not yet succeeded. Nothing
    // without an engine socket; a failed read is logged and changes nothing.
    Q_INVOKABLE void refreshRoster();
    // A bot just appended to the bots: its workspace and then the bot are
    // stored in the engine, the returned engine session is handed on
    // (botSessionBound), "bot_upsert_ok" is logged. With `memberIDs` (a new
    // group) the members are then sent with "roster/setGroupMembers".
    void persistNewBot(const DemoBot& bot, const QStringList& memberIDs = {});
    // An id no bot of the roster has: "b-" and eight hexadecimal digits,
    // drawn again on a collision. `draw` gives the 32 random bits of each try.
    QString makeNewBotID() const;
    QString makeNewBotID(const std::function<quint32()>& draw) const;
    // Builds the bot from the new-bot sheet's validated draft (the workspace
    // given as a workspace's name), appends it, stores it and makes it
    // current. Returns its id.
    Q_INVOKABLE QString createBot(const QString& name, bool isGroup, const QStringList& tags,
                                  const QStringList& memberIDs, const QString& workspace,
                                  const QString& iconColorHex);
    // Trimmed; false (nothing changes) for an empty name or an unknown id.
    Q_INVOKABLE bool renameBot(const QString& id, const QString& name);
    // Removes the bot, its pin and its transcript file, asks the engine to
    // delete it and makes another bot current when it was current.
    Q_INVOKABLE bool deleteBot(const QString& id);
    // A blank tag or "无标签" clears the bot's tags; any other tag becomes
    // its only tag (and a custom tag when it was not one).
    // (moveBot(id:toTag:) and moveBot(id:toWorkspace:) take the same types,
    // so they carry their target in the name.)
    Q_INVOKABLE void moveBotToTag(const QString& id, const QString& tag);
    // `workspace` is a workspace name; the default workspace's label (or the
    // empty text) stands for the default workspace.
    Q_INVOKABLE void moveBotToWorkspace(const QString& id, const QString& workspace);
    Q_INVOKABLE void setBotColor(const QString& id, const QString& hex);
    // The bots carrying tag `from` carry `to` instead (once each); an empty
    // `to` drops the tag. Local only: the tag's own change is sent to the
    // engine by the sidebar.
    void retagBots(const QString& from, const QString& to);

    bool rosterEmpty() const { return rosterEmpty_; }

    // The member bot ids of the group `groupID` as the roster stores them, in
    // its order (empty for a bot that is no group or a group without
    // members). Bots deleted since are left out.
    Q_INVOKABLE QStringList groupMemberIDs(const QString& groupID) const;
    // The session's copy only (the engine's is set when a group is stored);
    // repeats are dropped.
    void setGroupMembers(const QString& groupID, const QStringList& memberIDs);

    // The bots' engine sessions as the last applied roster read listed them
    // (read from the same answer as the bots).
    const std::vector<RosterBotSessionRow>& listedSessions() const { return listedSessions_; }

    // Blocks until the roster work started so far has finished and its
    // results have been applied (tests).
    void waitForRosterWork();

    // "刚刚" below a minute (future dates too), else whole minutes + "m" up
    // to an hour, whole hours + "h" below a day, whole days + "d".
    static QString relativeTimeLabel(const QDateTime& date, const QDateTime& now);

Q_SIGNALS:
    void currentBotIDChanged();
    void currentBotChanged();
    void isGroupChatChanged();
    void pinnedBotIDsChanged();
    void rosterEmptyChanged();
    // A group's members changed (a roster read, a new group, a deleted bot).
    void groupMembersChanged();
    // A roster read was applied (also when it changed nothing).
    void rosterRefreshed();
    // The engine bound a newly stored bot to one of its sessions.
    void botSessionBound(const QString& botID, const QString& sessionID);
    // A new bot is stored in the engine (after botSessionBound, when the
    // engine named its session).
    void newBotStored(const QString& botID);
    // The roster lists these non-default workspace folders.
    void rosterWorkspacesListed(const QStringList& paths);
    // The roster lists these tags (in its order, once each).
    void rosterTagsListed(const QStringList& tags);
    // A bot was given this tag (the sidebar adopts it as a custom tag).
    void botTagged(const QString& tag);

private:
    void refreshCurrentBot();
    // The starting bot becomes a bot of an engine that keeps a roster when
    // that roster holds none: after an empty read, and ahead of the first
    // roster write made before any read. Once per session.
    void storeStartingBotIfRosterEmpty();
    // persistNewBot(); with `onlyIntoAnEmptyRoster` the worker first reads
    // the roster and stores nothing when it lists a bot, and a bot stored is
    // not announced as new (newBotStored: no greeting).
    void persistBot(const DemoBot& bot, const QStringList& memberIDs, bool onlyIntoAnEmptyRoster);
    // A roster read with the sidebar's bots made from it (the snapshot's own
    // items are dropped once the bots are made).
    struct RosterRead {
        RosterSnapshot snapshot;
        std::vector<DemoBot> bots;
        std::vector<RosterBotSessionRow> sessions;
    };
    static RosterRead readRoster(RosterSnapshot snapshot);
    void applySnapshot(RosterRead read);
    void editBot(const QString& id, const std::function<void(DemoBot&)>& edit);
    // The id and folder the engine is sent for a bot's workspace named
    // `name`: the roster's workspace of that name (or id), else the file
    // tree's root of that name, else the name itself with no folder.
    struct WorkspaceTarget {
        QString id;
        QString name;
        std::optional<QString> path;
    };
    WorkspaceTarget workspaceTarget(const QString& name) const;

    // The engine's copy, written in the user's order (the session's).
    RosterSync& sync() const;

    ComponentLogger log_;
    std::set<QString> pendingBotIDs_;
    std::map<QString, QStringList> groupMembers_;
    std::vector<RosterBotSessionRow> listedSessions_;
    bool rosterEmpty_ = false;
    bool rosterReadApplied_ = false;
    bool startingBotQueued_ = false;

    std::shared_ptr<LockBox<QString>> currentBotIDBox_;
    BotListModel bots_;
    QString currentBotID_;
    std::optional<DemoBot> currentBot_;
    bool isGroupChat_ = false;
    QStringList pinnedBotIDs_;
    std::map<QString, QString> acknowledgedMessageIDs_;
};

} // namespace mirel::app
