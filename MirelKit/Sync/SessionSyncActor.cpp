#include "Sync/SessionSyncActor.h"

#include <QDateTime>

#include "Protocol/RpcEnvelope.h"
#include "Protocol/RpcMethods.h"

namespace mirel {

namespace {

// The actor's records carry the time of its own clock.
QString timestampOf(std::chrono::system_clock::time_point moment) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

struct SnapshotRequestParams {
    QString sessionId;
    uint64_t lastSeenSeq = 0;

    nlohmann::json toJson() const {
        return nlohmann::json{{"sessionId", sessionId}, {"lastSeenSeq", lastSeenSeq}};
    }
    static SnapshotRequestParams fromJson(const nlohmann::json& value) {
        JsonReader r(value);
        return {r.requiredString("sessionId"), r.requiredUInt64("lastSeenSeq")};
    }
};

} // namespace

SessionSyncActor::SessionSyncActor(QString sessionId, std::shared_ptr<UDSTransport> transport,
                                   std::shared_ptr<SyncClock> clock, std::shared_ptr<LogSink> logger)
    : sessionId_(std::move(sessionId)), transport_(std::move(transport)), clock_(std::move(clock)),
      logger_(logger, QStringLiteral("sync.turn")),
      codec_(logger, NDJSONCodec::defaultMaxFrameBytes, NDJSONCodec::engineMaxAnswerBytes) {}

void SessionSyncActor::log(const QString& level, const QString& event, const LogFields& fields) const {
    logger_.emitAt(timestampOf(clock_->now()), level, event, fields);
}

SyncSessionState SessionSyncActor::currentState() const {
    std::lock_guard lock(lock_);
    return state_;
}

ConnectionState SessionSyncActor::connectionState() const {
    std::lock_guard lock(lock_);
    return connState_;
}

void SessionSyncActor::invalidateGeneration() {
    std::lock_guard lock(lock_);
    ++generation_; // wraps at 2^64
}

void SessionSyncActor::setExpectingActivity(bool expecting) {
    std::lock_guard lock(lock_);
    expectingActivity_ = expecting;
}

bool SessionSyncActor::applyDelta(uint64_t seq, const QString& text) {
    std::lock_guard lock(lock_);
    if (seq <= state_.lastSeenSeq || seenSeqs_.contains(seq)) {
        return false;
    }
    seenSeqs_.insert(seq);
    state_.lastSeenSeq = seq;
    state_.accumulatedText += text;
    return true;
}

ReconcileOutcome SessionSyncActor::reconcileAfterReconnect() {
    uint64_t requestGen = 0;
    uint64_t lastSeen = 0;
    {
        std::lock_guard lock(lock_);
        requestGen = generation_;
        lastSeen = state_.lastSeenSeq;
    }
    const RpcRequest<SnapshotRequestParams> request(RpcIds::snapshot(requestGen),
                                                    QString::fromLatin1(RpcMethods::turnSnapshot),
                                                    SnapshotRequestParams{sessionId_, lastSeen});
    transport_->sendLine(codec_.encodeLine(request));

    // The first line after sending is taken as the reply.
    auto item = transport_->incomingLines()->next();
    if (!item) {
        log(QStringLiteral("ERROR"), QStringLiteral("snapshot.empty_stream"),
            {{QStringLiteral("sessionId"), sessionId_}});
        throw MirelError(MirelErrorCode::runtimeCrashed, "no reply to the snapshot request");
    }
    if (auto* failure = std::get_if<std::exception_ptr>(&*item)) {
        std::rethrow_exception(*failure);
    }
    const auto response = codec_.decodeResponse<TurnSnapshot>(std::get<std::string>(*item));
    if (!response.result) {
        const MirelErrorCode code =
            response.error ? response.error->code : MirelErrorCode::invalidProtocolFrame;
        log(QStringLiteral("ERROR"), QStringLiteral("snapshot.rpc_error"),
            {{QStringLiteral("sessionId"), sessionId_}, {QStringLiteral("errorCode"), rawValue(code)}});
        throw MirelError(code, "snapshot request failed");
    }
    const TurnSnapshot& snap = *response.result;

    std::map<QString, ToolCallSnapshot> calls;
    std::vector<QString> duplicates;
    for (const auto& call : snap.toolCalls) {
        auto [it, inserted] = calls.try_emplace(call.callId, call);
        if (!inserted) {
            duplicates.push_back(call.callId);
            if (call.seq >= it->second.seq) {
                it->second = call;
            }
        }
    }

    uint64_t activeGen = 0;
    const size_t appliedTools = calls.size();
    {
        std::lock_guard lock(lock_);
        activeGen = generation_;
        if (activeGen == requestGen && snap.sessionId == sessionId_) {
            state_.accumulatedText = snap.accumulatedText;
            state_.toolCalls = std::move(calls);
            state_.lastSeenSeq = std::max(state_.lastSeenSeq, snap.snapshotSeq);
            seenSeqs_.insert(snap.snapshotSeq);
            connState_ = ConnectionState::connected;
        }
    }
    if (activeGen != requestGen || snap.sessionId != sessionId_) {
        log(QStringLiteral("WARN"), QStringLiteral("snapshot.stale_dropped"),
            {{QStringLiteral("sessionId"), sessionId_},
             {QStringLiteral("reqGen"), QString::number(requestGen)},
             {QStringLiteral("activeGen"), QString::number(activeGen)}});
        return ReconcileOutcome::staleDropped();
    }
    for (const auto& callId : duplicates) {
        log(QStringLiteral("WARN"), QStringLiteral("tool.duplicate_id"),
            {{QStringLiteral("callId"), callId}});
    }
    if (snap.missedEventsTruncated) {
        log(QStringLiteral("WARN"), QStringLiteral("snapshot.fallback_disk"),
            {{QStringLiteral("sessionId"), sessionId_},
             {QStringLiteral("errorCode"), QStringLiteral("SNAPSHOT_FALLBACK_REQUIRED")}});
    } else {
        log(QStringLiteral("INFO"), QStringLiteral("snapshot.applied"),
            {{QStringLiteral("sessionId"), sessionId_},
             {QStringLiteral("snapshotSeq"), QString::number(snap.snapshotSeq)},
             {QStringLiteral("appliedTools"), QString::number(appliedTools)}});
    }
    return ReconcileOutcome::applied(snap.missedEventsTruncated);
}

void SessionSyncActor::runWatchdogOnce(std::chrono::nanoseconds timeout, std::stop_token stop) {
    {
        std::lock_guard lock(lock_);
        if (!expectingActivity_) {
            return;
        }
    }
    try {
        clock_->sleepFor(timeout, stop);
    } catch (const CancelledError&) {
        log(QStringLiteral("INFO"), QStringLiteral("watchdog.cancelled"),
            {{QStringLiteral("sessionId"), sessionId_}});
        return;
    }
    {
        std::lock_guard lock(lock_);
        connState_ = ConnectionState::reconnecting;
    }
    log(QStringLiteral("WARN"), QStringLiteral("watchdog.timeout"),
        {{QStringLiteral("sessionId"), sessionId_}});
    transport_->requestReconnect();
}

} // namespace mirel
