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

#include "Models/BotListModel.h"
#include "Seams/LockBox.h"
#include "Session/RosterEdits.h"
#include "Session/SessionArea.h"
#include "Values/DemoBot.h"
#include "Values/SessionKitValues.h"

namespace mirel::app {

class RosterSync;

// The bots: the roster in sidebar order, the current bot, the pinned bots,
// each bot's last seen reply, the groups' members and the engine's copy of
// the roster; the changes the user makes to a bot (sent to the engine
// through the session's RosterSync) are its RosterEdits (`edits`). How the sidebar groups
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
    Q_PROPERTY(mirel::app::RosterEdits* edits READ edits CONSTANT)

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
    // The user's changes to the bots.
    RosterEdits* edits() { return &edits_; }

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
    // The id and folder the engine is sent for a bot's workspace named
    // `name`: the roster's workspace of that name (or id), else the file
    // tree's root of that name, else the name itself with no folder.
    struct WorkspaceTarget {
        QString id;
        QString name;
        std::optional<QString> path;
    };
    WorkspaceTarget workspaceTarget(const QString& name) const;
    bool rosterEmpty() const { return rosterEmpty_; }

    // The member bot ids of the group `groupID` as the roster stores them, in
    // its order (empty for a bot that is no group or a group without
    // members). Bots deleted since are left out.
    Q_INVOKABLE QStringList groupMemberIDs(const QString& groupID) const;
    // The session's copy only (the engine's is set when a group is stored);
    // repeats are dropped.
    void setGroupMembers(const QString& groupID, const QStringList& memberIDs);
    // The bot leaves the groups: its own members and its place among the
    // members of the others.
    void dropFromGroups(const QString& botID);

    // The bots' engine sessions as the last applied roster read listed them
    // (read from the same answer as the bots).
    const std::vector<RosterBotSessionRow>& listedSessions() const { return listedSessions_; }

    // Blocks until the roster work started so far has finished and its
    // results have been applied (tests).
    void waitForRosterWork();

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
    // A roster read listed the bots' sessions but not the rest of the
    // roster, which stays as it was shown.
    void rosterSessionsListed();
    // The engine bound a newly stored bot to one of its sessions.
    void botSessionBound(const QString& botID, const QString& sessionID);
    // A new bot is stored in the engine (after botSessionBound, when the
    // engine named its session).
    void newBotStored(const QString& botID);
    // The roster lists these non-default workspace folders.
    void rosterWorkspacesListed(const QStringList& paths);
    // The roster lists these tags (in its order, once each).
    void rosterTagsListed(const QStringList& tags);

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
    RosterEdits edits_{*this, log_};
};

} // namespace mirel::app
