#pragma once

// Keeps one engine session's current turn consistent across a lost and
// re-established connection: text deltas applied at most once by sequence
// number, a snapshot pulled after a reconnect (refused when it belongs to an
// older connection generation or another session), and a watchdog that asks
// for a reconnect when expected activity does not come.

#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <variant>

#include <QString>

#include "Logging/ComponentLogger.h"
#include "Protocol/NDJSONCodec.h"
#include "Protocol/TurnSnapshot.h"
#include "Seams/Channel.h"
#include "Seams/SyncClock.h"

namespace mirel {

struct SyncSessionState {
    QString accumulatedText;
    std::map<QString, ToolCallSnapshot> toolCalls; // by call id
    uint64_t lastSeenSeq = 0;

    friend bool operator==(const SyncSessionState&, const SyncSessionState&) = default;
};

enum class ConnectionState { connected, reconnecting, disconnected };

struct ReconcileOutcome {
    enum class Kind { applied, staleDropped };
    Kind kind = Kind::staleDropped;
    bool needsDiskReload = false; // only for `applied`

    static ReconcileOutcome applied(bool needsDiskReload) { return {Kind::applied, needsDiskReload}; }
    static ReconcileOutcome staleDropped() { return {Kind::staleDropped, false}; }
    friend bool operator==(const ReconcileOutcome&, const ReconcileOutcome&) = default;
};

// One element of a transport's stream of received lines: a line, or the
// failure that ended the stream.
using IncomingLine = std::variant<std::string, std::exception_ptr>;
using IncomingLineStream = std::shared_ptr<Channel<IncomingLine>>;

// The connection the actor talks through.
class UDSTransport {
public:
    virtual ~UDSTransport() = default;
    // Opens the connection; the actor itself never calls it.
    virtual void connect() = 0;
    // Writes one encoded request line (ending in a line feed); may throw.
    virtual void sendLine(const std::string& line) = 0;
    // The stream of received lines.
    virtual IncomingLineStream incomingLines() = 0;
    // Asks for the connection to be re-established; never throws.
    virtual void requestReconnect() = 0;
};

// A serialised object: its state sits behind a private mutex that is not
// held while it waits on the transport or the clock, so other operations
// (deltas, generation changes) may run in between.
class SessionSyncActor final {
public:
    SessionSyncActor(QString sessionId, std::shared_ptr<UDSTransport> transport,
                     std::shared_ptr<SyncClock> clock, std::shared_ptr<LogSink> logger);

    const QString& sessionId() const { return sessionId_; }
    SyncSessionState currentState() const;
    ConnectionState connectionState() const;

    // Marks the loss or replacement of the connection: a snapshot request
    // still in flight is dropped when its reply arrives.
    void invalidateGeneration();
    void setExpectingActivity(bool expecting);

    // Applies one streamed text delta; false for a duplicate or older one.
    bool applyDelta(uint64_t seq, const QString& text);

    // Pulls the turn's snapshot and applies it. Throws MirelError
    // (runtimeCrashed without a reply, the engine's code or
    // invalidProtocolFrame for a reply without result), or the transport's
    // or codec's own failure unchanged.
    ReconcileOutcome reconcileAfterReconnect();

    // One watchdog pass: while activity is expected, sleeps `timeout` and
    // then marks the connection as reconnecting and asks for a reconnect. A
    // stop request during the sleep (the expected activity arrived) ends the
    // pass quietly.
    void runWatchdogOnce(std::chrono::nanoseconds timeout, std::stop_token stop = {});

private:
    void log(const QString& level, const QString& event, const LogFields& fields) const;

    const QString sessionId_;
    const std::shared_ptr<UDSTransport> transport_;
    const std::shared_ptr<SyncClock> clock_;
    const ComponentLogger logger_;
    const NDJSONCodec codec_;

    mutable std::mutex lock_;
    SyncSessionState state_;
    std::set<uint64_t> seenSeqs_;
    uint64_t generation_ = 0;
    ConnectionState connState_ = ConnectionState::connected;
    bool expectingActivity_ = false;
};

} // namespace mirel
