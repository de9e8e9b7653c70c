#pragma once

#include <memory>

#include <QThreadPool>

#include "Chat/SessionBinding.h"
#include "Engine/EngineClient.h"
#include "Seams/LogEvent.h"
#include "Logging/ComponentLogger.h"
#include "Persistence/UserStatePersistenceStore.h"
#include "Session/RosterSync.h"
#include "Session/StateWriteQueue.h"
#include "Settings/Defaults.h"

namespace mirel::app {

// What the session's areas share and nobody observes: the log, the one
// engine client, the user-state store with its ordered writes and the read
// pool, the bots' engine sessions and the user defaults. Built before the
// areas and gone after them; the session drains the roster work, the reads and
// the writes before the areas go (drain()).
class SessionServices final {
public:
    // `maxMessagesPerSession` caps each transcript the store keeps; `logger`
    // may be null.
    SessionServices(std::shared_ptr<LogSink> logger, int64_t maxMessagesPerSession);
    SessionServices(const SessionServices&) = delete;
    SessionServices& operator=(const SessionServices&) = delete;

    const std::shared_ptr<LogSink>& logger() const { return logger_; }
    // The one client every area reaches the engine through.
    EngineClient& engineClient() { return *engineClient_; }
    const std::shared_ptr<EngineClient>& engineClientPtr() const { return engineClient_; }
    const ComponentLogger& sessionLog() const { return sessionLog_; }
    const std::shared_ptr<const UserStatePersistenceStore>& userStateStore() const { return userStateStore_; }
    // False when MIREL_DISABLE_STATE_PERSISTENCE is "1".
    bool isStatePersistenceEnabled() const { return persistenceEnabled_; }
    // File writes, one at a time, in order (see StateWriteQueue).
    StateWriteQueue& writes() { return writes_; }
    // File reads off the main thread.
    QThreadPool& readPool() { return readPool_; }
    // Blocks until the file writes asked for so far have finished.
    void flushPendingWrites() { writes_.waitForIdle(); }
    // Bots and their engine sessions: the session id of each turn and the
    // key of each transcript.
    SessionBindingCoordinator& bindings() { return *bindings_; }
    const std::shared_ptr<SessionBindingCoordinator>& bindingsPtr() const { return bindings_; }
    // The user defaults (QSettings), readable from any thread.
    const std::shared_ptr<Defaults>& defaults() const { return defaults_; }
    // The engine's copy of the roster: the bots' and the tags' changes
    // reach it through one ordered worker.
    RosterSync& rosterSync() { return rosterSync_; }

    // Waits for the roster work, the running reads and every queued write.
    void drain();

private:
    std::shared_ptr<LogSink> logger_;
    ComponentLogger sessionLog_;
    bool persistenceEnabled_ = true;
    std::shared_ptr<const UserStatePersistenceStore> userStateStore_;
    std::shared_ptr<SessionBindingCoordinator> bindings_;
    std::shared_ptr<Defaults> defaults_;
    std::shared_ptr<EngineClient> engineClient_;
    RosterSync rosterSync_;
    // Declared last so that they are torn down first: pending writes reach
    // disk and running reads finish before the stores they use go away.
    StateWriteQueue writes_;
    QThreadPool readPool_;
};

} // namespace mirel::app
