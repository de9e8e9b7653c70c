#include "Session/RosterArea.h"

#include <QDir>
#include <QPointer>
#include <QtConcurrent>

#include "Session/AppSession.h"
#include "Session/RosterSync.h"
#include "Values/RelativeTimeLabel.h"

namespace mirel::app {

namespace {

DemoBot botFromSidebarItem(const RosterBotSidebarItem& item, const QDateTime& now) {
    const QDateTime created =
        item.createdAtMs ? QDateTime::fromMSecsSinceEpoch(*item.createdAtMs, Qt::UTC) : now;
    const QDateTime active =
        item.lastActiveAtMs ? QDateTime::fromMSecsSinceEpoch(*item.lastActiveAtMs, Qt::UTC) : now;
    return DemoBot(item.id, item.name, item.isGroup, MirelBotStatus::idle, relativeTimeLabel(active, now),
                   item.tags, item.workspace, item.iconColorHex, created, active);
}

} // namespace

RosterArea::RosterArea(AppSession& session)
    : SessionArea(session), log_(session.services().logger(), QStringLiteral("ui.session")),
      currentBotIDBox_(std::make_shared<LockBox<QString>>(QString())) {
    setBots({DemoBot(placeholderBotID, placeholderBotName, false, MirelBotStatus::idle, QString(), {},
                     QString(), DemoBot::defaultColorHex)});
    setCurrentBotID(placeholderBotID);
}

void RosterArea::setBots(std::vector<DemoBot> bots) {
    bots_.setRows(std::move(bots));
    refreshCurrentBot();
}

void RosterArea::appendBot(DemoBot bot) {
    std::vector<DemoBot> next = bots_.rows();
    next.push_back(std::move(bot));
    setBots(std::move(next));
}

void RosterArea::setCurrentBotID(const QString& id) {
    if (!assign(currentBotID_, id)) {
        return;
    }
    currentBotIDBox_->set(id);
    Q_EMIT currentBotIDChanged();
    refreshCurrentBot();
}

void RosterArea::refreshCurrentBot() {
    const DemoBot* found = bots_.find(currentBotID_);
    std::optional<DemoBot> next = found ? std::optional<DemoBot>(*found) : std::nullopt;
    if (assign(currentBot_, next)) {
        Q_EMIT currentBotChanged();
    }
    if (assign(isGroupChat_, currentBot_ && currentBot_->isGroup)) {
        Q_EMIT isGroupChatChanged();
    }
}

void RosterArea::setPinnedBotIDs(const QStringList& ids) {
    if (assign(pinnedBotIDs_, ids)) {
        Q_EMIT pinnedBotIDsChanged();
    }
}

void RosterArea::setBotStatus(const QString& botID, MirelBotStatus status) {
    const DemoBot* found = bots_.find(botID);
    if (!found || found->status == status) {
        return;
    }
    std::vector<DemoBot> next = bots_.rows();
    for (DemoBot& bot : next) {
        if (bot.id == botID) {
            bot.status = status;
            break;
        }
    }
    setBots(std::move(next));
}

bool RosterArea::acknowledge(const QString& botID, const QString& messageID) {
    QString& seen = acknowledgedMessageIDs_[botID];
    if (seen == messageID) {
        return false;
    }
    seen = messageID;
    return true;
}

bool RosterArea::makeCurrent(const QString& botID) {
    if (!bots_.find(botID)) {
        return false;
    }
    setCurrentBotID(botID);
    if (!pinnedBotIDs_.contains(botID)) {
        setPinnedBotIDs(pinnedBotIDs_ + QStringList{botID});
    }
    std::vector<DemoBot> next = bots_.rows();
    for (DemoBot& bot : next) {
        if (bot.id == botID) {
            bot.lastActiveAt = QDateTime::currentDateTimeUtc();
            break;
        }
    }
    setBots(std::move(next));
    return true;
}

// --- The engine roster ---

RosterSync& RosterArea::sync() const {
    return session().services().rosterSync();
}

void RosterArea::refreshRoster() {
    if (!sync().hasEngine()) {
        return;
    }
    // A read queued and not yet begun will see whatever asked for this one
    // too (a burst of "session.updated" costs one read, not one each).
    if (sync().refreshQueued()->exchange(true)) {
        return;
    }
    QPointer<RosterArea> self(this);
    const quint64 edits = sync().edits();
    (void)QtConcurrent::run(
        &sync().worker(), [this, self, client = sync().client(), edits, queued = sync().refreshQueued()] {
            queued->store(false);
            std::optional<RosterRead> snapshot;
            std::optional<std::vector<RosterBotSessionRow>> sessions;
            try {
                if (session().services().isStatePersistenceEnabled()) {
                    sync().migrateOlderStateIfNeeded(*client);
                }
                RosterBotProjector::ListRead listed = client->rosterRead();
                if (listed.snapshotFailure) {
                    // The bots' sessions read on their own: they are bound
                    // although the sidebar keeps what it shows.
                    sessions = std::move(listed.sessions);
                    std::rethrow_exception(listed.snapshotFailure);
                }
                snapshot = readRoster(std::move(listed.snapshot));
                snapshot->sessions = std::move(listed.sessions);
            } catch (...) {
                log_.warn(QStringLiteral("roster_refresh_failed"),
                          {{QStringLiteral("code"),
                            failureCode(std::current_exception(), MirelErrorCode::runtimeCrashed)}});
            }
            auto read = snapshot ? std::make_shared<RosterRead>(std::move(*snapshot)) : nullptr;
            auto onlySessions =
                sessions ? std::make_shared<std::vector<RosterBotSessionRow>>(std::move(*sessions)) : nullptr;
            QMetaObject::invokeMethod(
                self,
                [self, read, onlySessions, edits] {
                    if (self && onlySessions) {
                        self->listedSessions_ = std::move(*onlySessions);
                        Q_EMIT self->rosterSessionsListed();
                        return;
                    }
                    if (!self || !read) {
                        return;
                    }
                    if (self->sync().edits() != edits) {
                        // Read before a change the user has made since: the
                        // next read, queued behind that change, shows it.
                        self->refreshRoster();
                        return;
                    }
                    self->applySnapshot(std::move(*read));
                },
                Qt::QueuedConnection);
        });
}

RosterArea::RosterRead RosterArea::readRoster(RosterSnapshot snapshot) {
    // The sidebar's bots are made here, off the main thread: one per id, in
    // the roster's order.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    RosterRead read;
    read.bots.reserve(snapshot.bots.size());
    QSet<QString> seen;
    for (const RosterBotSidebarItem& item : snapshot.bots) {
        if (!seen.contains(item.id)) {
            seen.insert(item.id);
            read.bots.push_back(botFromSidebarItem(item, now));
        }
    }
    // The items are not needed past this point: they go here, not with the
    // apply on the main thread.
    snapshot.bots = {};
    read.snapshot = std::move(snapshot);
    return read;
}

void RosterArea::applySnapshot(RosterRead read) {
    const RosterSnapshot& snapshot = read.snapshot;
    sync().setWorkspaces(snapshot.workspaces);
    const bool empty = read.bots.empty();
    if (assign(rosterEmpty_, empty)) {
        Q_EMIT rosterEmptyChanged();
    }
    QStringList tagNames;
    for (const RosterTagWire& tag : snapshot.tags) {
        if (!tagNames.contains(tag.name)) {
            tagNames.append(tag.name);
        }
    }
    Q_EMIT rosterTagsListed(tagNames);
    // Groups still being stored keep the members they were made with.
    std::map<QString, QStringList> members;
    for (const RosterGroupWire& group : snapshot.groups) {
        QStringList ids;
        for (const RosterGroupMemberWire& member : group.members) {
            if (!ids.contains(member.botId)) {
                ids.append(member.botId);
            }
        }
        members[group.groupId] = ids;
    }
    for (const QString& id : pendingBotIDs_) {
        if (const auto kept = groupMembers_.find(id); kept != groupMembers_.end() && !members.contains(id)) {
            members[id] = kept->second;
        }
    }
    if (assign(groupMembers_, members)) {
        Q_EMIT groupMembersChanged();
    }
    rosterReadApplied_ = true;
    listedSessions_ = std::move(read.sessions);
    if (empty) {
        storeStartingBotIfRosterEmpty();
    } else {
        std::vector<DemoBot> next = std::move(read.bots);
        // The engine knows nothing of a bot's run state: it stays. A bot
        // mostly stands where it stood, so it is looked for there first and
        // by id only when another stands there.
        const std::vector<DemoBot>& shown = bots_.rows();
        QHash<QString, MirelBotStatus> statuses;
        for (size_t i = 0; i < next.size(); ++i) {
            DemoBot& bot = next[i];
            if (i < shown.size() && shown[i].id == bot.id) {
                bot.status = shown[i].status;
                continue;
            }
            if (statuses.isEmpty()) {
                statuses.reserve(qsizetype(shown.size()));
                for (const DemoBot& old : shown) {
                    statuses.insert(old.id, old.status);
                }
            }
            bot.status = statuses.value(bot.id, bot.status);
        }
        // Bots still being stored are not in the engine's list yet.
        if (!pendingBotIDs_.empty()) {
            QSet<QString> listed;
            for (const DemoBot& bot : next) {
                listed.insert(bot.id);
            }
            for (const DemoBot& bot : shown) {
                if (pendingBotIDs_.contains(bot.id) && !listed.contains(bot.id)) {
                    next.push_back(bot);
                }
            }
        }
        setBots(std::move(next));
    }
    // A current bot restored from the panel state that the roster does not
    // list gives way to the first bot.
    if (!bots_.find(currentBotID_) && !bots_.rows().empty()) {
        setCurrentBotID(bots_.rows().front().id);
    }
    QStringList paths;
    for (const RosterWorkspaceWire& w : snapshot.workspaces) {
        if (!w.isDefault && w.path && !w.path->isEmpty()) {
            paths.append(*w.path);
        }
    }
    Q_EMIT rosterWorkspacesListed(paths);
    Q_EMIT rosterRefreshed();
}

void RosterArea::waitForRosterWork() {
    sync().waitForWork();
    QCoreApplication::sendPostedEvents(this);
}

RosterArea::WorkspaceTarget RosterArea::workspaceTarget(const QString& name) const {
    for (const RosterWorkspaceWire& w : sync().workspaces()) {
        if (!w.isDefault && (w.name == name || w.id == name)) {
            return {w.id, w.name, w.path};
        }
    }
    if (const std::optional<AppSession::WorkspaceRootRef> root = session().workspaceRootNamed(name)) {
        return {root->id, root->name, root->path};
    }
    return {name, name, std::nullopt};
}

void RosterArea::storeStartingBotIfRosterEmpty() {
    if (startingBotQueued_ || pendingBotIDs_.contains(placeholderBotID) || !sync().hasEngine() ||
        !session().engineKeepsRoster()) {
        return;
    }
    const DemoBot* bot = bots_.find(placeholderBotID);
    if (!bot) {
        return;
    }
    startingBotQueued_ = true;
    persistBot(*bot, {}, true);
}

void RosterArea::persistNewBot(const DemoBot& bot, const QStringList& memberIDs) {
    // Before the first read nobody knows whether the roster is empty: the
    // worker looks, ahead of this bot, so that the starting bot is not lost
    // to a roster that then lists only the new one.
    if (!rosterReadApplied_ && bot.id != placeholderBotID) {
        storeStartingBotIfRosterEmpty();
    }
    persistBot(bot, memberIDs, false);
}

void RosterArea::persistBot(const DemoBot& bot, const QStringList& memberIDs, bool onlyIntoAnEmptyRoster) {
    if (!sync().hasEngine()) {
        log_.warn(QStringLiteral("roster_mutation_skipped"),
                  {{QStringLiteral("method"), QStringLiteral("roster/upsertBot")}});
        return;
    }
    pendingBotIDs_.insert(bot.id);
    const std::optional<WorkspaceTarget> target =
        bot.workspace.isEmpty() ? std::nullopt
                                : std::optional<WorkspaceTarget>(workspaceTarget(bot.workspace));
    std::vector<RosterGroupMemberWire> members;
    for (const QString& id : memberIDs) {
        const DemoBot* member = bots_.find(id);
        members.push_back(RosterGroupMemberWire{
            id, member ? std::optional<QString>(member->name) : std::nullopt, std::nullopt, std::nullopt});
    }
    QPointer<RosterArea> self(this);
    const ComponentLogger log = log_;
    const bool migrate = onlyIntoAnEmptyRoster && session().services().isStatePersistenceEnabled();
    RosterSync* rosterSync = &sync();
    sync().send(QStringLiteral("roster/upsertBot"), [self, bot, target, members, log, onlyIntoAnEmptyRoster,
                                                     migrate, rosterSync](EngineClient& engine) {
        auto clearPending = [self, id = bot.id](bool stored, std::optional<QString> sessionID) {
            QMetaObject::invokeMethod(
                self,
                [self, id, stored, sessionID] {
                    if (!self)
                        return;
                    self->pendingBotIDs_.erase(id);
                    if (sessionID)
                        Q_EMIT self->botSessionBound(id, *sessionID);
                    if (stored)
                        Q_EMIT self->newBotStored(id);
                },
                Qt::QueuedConnection);
        };
        std::optional<QString> sessionID;
        try {
            if (onlyIntoAnEmptyRoster) {
                // The older local state, when it still has to move, is
                // moved first: its bots count.
                if (migrate) {
                    rosterSync->migrateOlderStateIfNeeded(engine);
                }
                if (!engine.rosterSnapshot().bots.empty()) {
                    clearPending(false, std::nullopt);
                    return;
                }
            }
            if (target) {
                engine.upsertWorkspace(target->id, target->name, target->path, false);
            }
            sessionID = engine.upsertBot(
                bot.id, bot.name, bot.isGroup, target ? std::optional<QString>(target->id) : std::nullopt,
                true, std::nullopt, bot.iconColorHex, bot.tags, bot.lastActiveAt.toMSecsSinceEpoch());
        } catch (...) {
            clearPending(false, std::nullopt);
            throw;
        }
        log.info(QStringLiteral("bot_upsert_ok"), {{QStringLiteral("botId"), bot.id}});
        // The starting bot is no new bot of the user's: nobody greets it.
        clearPending(!onlyIntoAnEmptyRoster, sessionID);
        if (bot.isGroup && !members.empty()) {
            engine.setGroupMembers(bot.id, members, QStringLiteral("all"));
        }
    });
}

void RosterArea::setGroupMembers(const QString& groupID, const QStringList& memberIDs) {
    QStringList members;
    for (const QString& member : memberIDs) {
        if (!members.contains(member)) {
            members.append(member);
        }
    }
    if (groupMembers_[groupID] != members) {
        groupMembers_[groupID] = members;
        Q_EMIT groupMembersChanged();
    }
}

void RosterArea::dropFromGroups(const QString& botID) {
    bool membersChanged = groupMembers_.erase(botID) > 0;
    for (auto& [group, members] : groupMembers_) {
        membersChanged = members.removeAll(botID) > 0 || membersChanged;
    }
    if (membersChanged) {
        Q_EMIT groupMembersChanged();
    }
}

QStringList RosterArea::groupMemberIDs(const QString& groupID) const {
    const auto found = groupMembers_.find(groupID);
    return found == groupMembers_.end() ? QStringList() : found->second;
}

} // namespace mirel::app
