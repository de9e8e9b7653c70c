#include "Session/RosterSync.h"

#include <QtConcurrent>

#include "Session/RosterMigration.h"

namespace mirel::app {

RosterSync::RosterSync(std::shared_ptr<EngineClient> client,
                       std::shared_ptr<const UserStatePersistenceStore> store, const ComponentLogger& log)
    : client_(std::move(client)), store_(std::move(store)), log_(log) {
    // One worker keeps the engine's view in the order the user made the
    // changes (a tag is created before a bot is moved onto it).
    worker_.setMaxThreadCount(1);
    worker_.setObjectName(QStringLiteral("mirel.roster"));
}

void RosterSync::send(const QString& method, std::function<void(EngineClient&)> call) {
    ++edits_;
    if (!client_->hasEngine()) {
        log_.warn(QStringLiteral("roster_mutation_skipped"), {{QStringLiteral("method"), method}});
        return;
    }
    (void)QtConcurrent::run(&worker_, [client = client_, log = log_, method, call = std::move(call)] {
        try {
            call(*client);
        } catch (...) {
            // The user's change stays in the session's copy; the next roster
            // read shows the engine's view again.
            log.warn(QStringLiteral("roster_mutation_failed"),
                     {{QStringLiteral("method"), method},
                      {QStringLiteral("code"),
                       failureCode(std::current_exception(), MirelErrorCode::runtimeCrashed)}});
        }
    });
}

QString RosterSync::migrationMarkerPath() const {
    return store_->baseDir() + QStringLiteral("/.roster-migrated-v1");
}

bool RosterSync::migrateOlderStateIfNeeded(EngineClient& engine) const {
    return RosterMigration::migrateIfNeeded(engine, *store_, migrationMarkerPath(), log_);
}

const RosterWorkspaceWire* RosterSync::workspaceForPath(const QString& path) const {
    for (const RosterWorkspaceWire& w : workspaces_) {
        if (!w.isDefault && w.path && *w.path == path) {
            return &w;
        }
    }
    return nullptr;
}

void RosterSync::persistWorkspace(const QString& rootID, const QString& name, const QString& path) {
    const RosterWorkspaceWire* known = workspaceForPath(path);
    const QString id = known ? known->id : rootID;
    if (!known) {
        workspaces_.push_back(RosterWorkspaceWire{id, name, path, false, std::nullopt});
    }
    send(QStringLiteral("roster/upsertWorkspace"),
         [id, name, path](EngineClient& engine) { engine.upsertWorkspace(id, name, path, false); });
}

void RosterSync::deleteWorkspace(const QString& rootID, const QString& name,
                                 const std::optional<QString>& path) {
    const RosterWorkspaceWire* known = path ? workspaceForPath(*path) : nullptr;
    for (auto w = workspaces_.begin(); !known && w != workspaces_.end(); ++w) {
        if (!w->isDefault && (w->id == rootID || w->name == name)) {
            known = &*w;
        }
    }
    const QString id = known ? known->id : rootID;
    std::erase_if(workspaces_, [&](const RosterWorkspaceWire& w) { return w.id == id; });
    send(QStringLiteral("roster/deleteWorkspace"),
         [id](EngineClient& engine) { (void)engine.deleteWorkspace(id); });
}

} // namespace mirel::app
