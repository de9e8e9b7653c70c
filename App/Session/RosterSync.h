#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QThreadPool>

#include "Chat/RosterBotProjector.h"
#include "Engine/EngineClient.h"
#include "Logging/ComponentLogger.h"
#include "Persistence/UserStatePersistenceStore.h"

namespace mirel::app {

// The engine's copy of the roster, as the session writes it: one worker
// sends the user's roster changes (bots, tags, workspaces) in the order they
// were made, and runs the roster reads behind them; the roster's workspaces
// as last read; the one-time move of older local state. No QObject: the
// areas that change the roster own what is shown, this only talks to the
// engine.
class RosterSync final {
public:
    RosterSync(std::shared_ptr<EngineClient> client, std::shared_ptr<const UserStatePersistenceStore> store,
               const ComponentLogger& log);
    RosterSync(const RosterSync&) = delete;
    RosterSync& operator=(const RosterSync&) = delete;

    bool hasEngine() const { return client_->hasEngine(); }
    const std::shared_ptr<EngineClient>& client() const { return client_; }
    // Runs `call` with the engine client on the worker (one at a time, in
    // order); without a socket logs "roster_mutation_skipped" for `method`
    // and runs nothing. An engine error is logged with its code; the local
    // copy stays as the user made it.
    void send(const QString& method, std::function<void(EngineClient&)> call);
    // Counts the changes sent (or skipped); a roster read that began before
    // the last one is dropped and read again, so it cannot undo that change.
    quint64 edits() const { return edits_; }
    // The worker, for the roster reads.
    QThreadPool& worker() { return worker_; }
    // Set while a roster read is queued and has not begun.
    const std::shared_ptr<std::atomic<bool>>& refreshQueued() const { return refreshQueued_; }
    // Blocks until the work queued so far has run.
    void waitForWork() { worker_.waitForDone(); }

    // The file whose presence says the older local state has been moved.
    QString migrationMarkerPath() const;
    // The one-time move of the older local state (see RosterMigration);
    // blocking, on the worker.
    bool migrateOlderStateIfNeeded(EngineClient& engine) const;

    // The roster's workspaces as last read (ids, names, paths).
    const std::vector<RosterWorkspaceWire>& workspaces() const { return workspaces_; }
    void setWorkspaces(std::vector<RosterWorkspaceWire> workspaces) { workspaces_ = std::move(workspaces); }
    // The roster's non-default workspace whose folder is `path`.
    const RosterWorkspaceWire* workspaceForPath(const QString& path) const;
    // A folder the user added as a workspace, recorded in the engine roster
    // under the id the roster already has for that folder, else `rootID`.
    void persistWorkspace(const QString& rootID, const QString& name, const QString& path);
    // A workspace root the user removed: the roster's workspace for that
    // folder (else the one with that id or name) is deleted in the engine.
    void deleteWorkspace(const QString& rootID, const QString& name, const std::optional<QString>& path);

private:
    std::shared_ptr<EngineClient> client_;
    std::shared_ptr<const UserStatePersistenceStore> store_;
    ComponentLogger log_;
    quint64 edits_ = 0;
    std::shared_ptr<std::atomic<bool>> refreshQueued_ = std::make_shared<std::atomic<bool>>(false);
    std::vector<RosterWorkspaceWire> workspaces_;
    // Declared last so that running work ends before what it uses.
    QThreadPool worker_;
};

} // namespace mirel::app
