#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "Logging/InMemoryLogSink.h"
#include "Protocol/JsonReader.h"
#include "Sync/SessionSyncActor.h"

using namespace mirel;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A line transport driven by the test: sent lines are recorded, replies are
// pushed onto the incoming stream.
class LoopTransport final : public UDSTransport {
public:
    void connect() override {}
    void sendLine(const std::string& line) override {
        std::lock_guard g(m_);
        if (sendFailure_) {
            std::rethrow_exception(sendFailure_);
        }
        sent_.push_back(line);
        sentCv_.notify_all();
    }
    IncomingLineStream incomingLines() override { return incoming_; }
    void requestReconnect() override {
        std::lock_guard g(m_);
        ++reconnects_;
    }

    void reply(std::string line) { incoming_->send(std::move(line)); }
    void failStream(std::exception_ptr e) { incoming_->send(e); }
    void endStream() { incoming_->close(); }
    void failSends(std::exception_ptr e) {
        std::lock_guard g(m_);
        sendFailure_ = e;
    }
    std::vector<std::string> sent() const {
        std::lock_guard g(m_);
        return sent_;
    }
    bool waitForSent(size_t n) {
        std::unique_lock g(m_);
        return sentCv_.wait_for(g, 20s, [&] { return sent_.size() >= n; });
    }
    int reconnects() const {
        std::lock_guard g(m_);
        return reconnects_;
    }

private:
    mutable std::mutex m_;
    std::condition_variable sentCv_;
    std::vector<std::string> sent_;
    std::exception_ptr sendFailure_;
    int reconnects_ = 0;
    IncomingLineStream incoming_ = std::make_shared<Channel<IncomingLine>>();
};

// A clock whose sleep finishes at once unless the stop token is already set;
// it counts the sleeps it was asked for.
class InstantClock final : public SyncClock {
public:
    TimePoint now() const override { return TimePoint(std::chrono::seconds(1700000000)); }
    void sleepFor(std::chrono::nanoseconds d, std::stop_token stop) override {
        ++sleeps;
        lastSleep = d;
        if (stop.stop_requested()) {
            throw CancelledError();
        }
    }
    std::atomic<int> sleeps{0};
    std::chrono::nanoseconds lastSleep{0};
};

struct Fixture {
    std::shared_ptr<LoopTransport> transport = std::make_shared<LoopTransport>();
    std::shared_ptr<InstantClock> clock = std::make_shared<InstantClock>();
    std::shared_ptr<InMemoryLogSink> sink = std::make_shared<InMemoryLogSink>();
    SessionSyncActor actor{QStringLiteral("session-123456"), transport, clock, sink};

    std::vector<LogEvent> events(const char* name) const {
        std::vector<LogEvent> out;
        for (const auto& e : sink->events()) {
            if (e.event == QLatin1String(name)) {
                out.push_back(e);
            }
        }
        return out;
    }
};

std::string snapshotReply(const std::string& id, const std::string& sessionId, uint64_t seq,
                          const std::string& text, const std::string& toolCalls = "[]",
                          bool truncated = false) {
    return R"({"jsonrpc":"2.0","id":")" + id + R"(","result":{"sessionId":")" + sessionId +
           R"(","turnId":"t1","turnStatus":"streaming","snapshotSeq":)" + std::to_string(seq) +
           R"(,"accumulatedText":")" + text + R"(","toolCalls":)" + toolCalls +
           R"(,"missedEventsTruncated":)" + (truncated ? "true" : "false") + "}}";
}

template <typename F> std::optional<MirelErrorCode> codeOf(F&& f) {
    try {
        f();
    } catch (const MirelError& e) {
        return e.code();
    }
    return std::nullopt;
}

} // namespace

TEST(SessionSyncActor, DeltasApplyOnceInRisingOrder) {
    Fixture f;
    struct Step {
        uint64_t seq;
        const char* text;
        bool applied;
    } steps[] = {{0, "z", false}, {1, "a", true},  {1, "a", false},
                 {3, "c", true},  {2, "b", false}, {5, "e", true}};
    for (const auto& s : steps) {
        EXPECT_EQ(f.actor.applyDelta(s.seq, s.text), s.applied) << s.seq;
    }
    EXPECT_EQ(f.actor.currentState().accumulatedText, "ace");
    EXPECT_EQ(f.actor.currentState().lastSeenSeq, 5u);
}

TEST(SessionSyncActor, ReconcileSendsTheGenerationAndReplacesTheText) {
    Fixture f;
    f.actor.invalidateGeneration();
    f.actor.invalidateGeneration();
    for (uint64_t s : {1, 2, 12}) {
        f.actor.applyDelta(s, "x");
    }
    f.transport->reply(snapshotReply("whatever", "session-123456", 10, "snap",
                                     R"([{"callId":"c1","name":"bash","status":"running","seq":4},
                                        {"callId":"c1","name":"bash","status":"old","seq":2},
                                        {"callId":"c2","name":"read_file","status":"a","seq":3},
                                        {"callId":"c2","name":"read_file","status":"b","seq":3}])"));
    EXPECT_EQ(f.actor.reconcileAfterReconnect(), ReconcileOutcome::applied(false));

    ASSERT_EQ(f.transport->sent().size(), 1u);
    const std::string line = f.transport->sent()[0];
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(json::parse(line), json::parse(R"({"jsonrpc":"2.0","id":"rpc_snap_2","method":"turn/snapshot",
                                                 "params":{"sessionId":"session-123456","lastSeenSeq":12}})"));
    const auto state = f.actor.currentState();
    EXPECT_EQ(state.accumulatedText, "snap");
    EXPECT_EQ(state.lastSeenSeq, 12u) << "never goes back";
    ASSERT_EQ(state.toolCalls.size(), 2u);
    EXPECT_EQ(state.toolCalls.at("c1").status, "running") << "the higher seq is kept";
    EXPECT_EQ(state.toolCalls.at("c2").status, "b") << "with equal seq the later entry is kept";
    EXPECT_FALSE(f.actor.applyDelta(11, "late"));

    const auto dup = f.events("tool.duplicate_id");
    ASSERT_EQ(dup.size(), 2u);
    EXPECT_EQ(dup[0].level, "WARN");
    const auto applied = f.events("snapshot.applied");
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].module, "sync.turn");
    EXPECT_EQ(applied[0].ts, "2023-11-14T22:13:20Z");
    EXPECT_EQ(applied[0].fields,
              (LogFields{{"sessionId", "sessio…"}, {"snapshotSeq", "10"}, {"appliedTools", "2"}}));
}

TEST(SessionSyncActor, AGenerationChangeWhileWaitingDropsTheReply) {
    Fixture f;
    auto pending = std::async(std::launch::async, [&] { return f.actor.reconcileAfterReconnect(); });
    ASSERT_TRUE(f.transport->waitForSent(1));
    // The actor is free while it waits.
    f.actor.invalidateGeneration();
    EXPECT_TRUE(f.actor.applyDelta(1, "d"));
    f.transport->reply(snapshotReply("rpc_snap_0", "session-123456", 3, "snap"));
    EXPECT_EQ(pending.get(), ReconcileOutcome::staleDropped());
    EXPECT_EQ(f.actor.currentState().accumulatedText, "d");
    const auto stale = f.events("snapshot.stale_dropped");
    ASSERT_EQ(stale.size(), 1u);
    EXPECT_EQ(stale[0].fields.at("reqGen"), "0");
    EXPECT_EQ(stale[0].fields.at("activeGen"), "1");
}

TEST(SessionSyncActor, ReplyOutcomes) {
    struct Case {
        const char* name;
        std::function<void(LoopTransport&)> reply;
        std::optional<MirelErrorCode> code; // nullopt: success
        std::optional<ReconcileOutcome> outcome;
        const char* event;
        LogFields fields;
    };
    const std::vector<Case> cases = {
        {"another session",
         [](auto& t) { t.reply(snapshotReply("rpc_snap_0", "other", 1, "x")); },
         std::nullopt,
         ReconcileOutcome::staleDropped(),
         "snapshot.stale_dropped",
         {{"sessionId", "sessio…"}, {"reqGen", "0"}, {"activeGen", "0"}}},
        {"truncated",
         [](auto& t) { t.reply(snapshotReply("rpc_snap_0", "session-123456", 1, "x", "[]", true)); },
         std::nullopt,
         ReconcileOutcome::applied(true),
         "snapshot.fallback_disk",
         {{"sessionId", "sessio…"}, {"errorCode", "SNAPSHOT_FALLBACK_REQUIRED"}}},
        {"error reply",
         [](auto& t) {
             t.reply(
                 R"({"jsonrpc":"2.0","id":"rpc_snap_0","error":{"code":"SESSION_NOT_FOUND","message":"m","retryable":false}})");
         },
         MirelErrorCode::sessionNotFound,
         std::nullopt,
         "snapshot.rpc_error",
         {{"sessionId", "sessio…"}, {"errorCode", "SESSION_NOT_FOUND"}}},
        {"neither",
         [](auto& t) { t.reply(R"({"jsonrpc":"2.0","id":"rpc_snap_0"})"); },
         MirelErrorCode::invalidProtocolFrame,
         std::nullopt,
         "snapshot.rpc_error",
         {{"sessionId", "sessio…"}, {"errorCode", "INVALID_PROTOCOL_FRAME"}}},
        {"no reply",
         [](auto& t) { t.endStream(); },
         MirelErrorCode::runtimeCrashed,
         std::nullopt,
         "snapshot.empty_stream",
         {{"sessionId", "sessio…"}}},
        {"undecodable",
         [](auto& t) { t.reply("garbage"); },
         MirelErrorCode::invalidProtocolFrame,
         std::nullopt,
         "frame.invalid",
         {{"frameBytes", "7"}, {"errorCode", "INVALID_PROTOCOL_FRAME"}}},
        {"stream failure",
         [](auto& t) { t.failStream(std::make_exception_ptr(MirelError(MirelErrorCode::networkTimeout))); },
         MirelErrorCode::networkTimeout,
         std::nullopt,
         nullptr,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.actor.applyDelta(1, "keep");
        c.reply(*f.transport);
        std::optional<ReconcileOutcome> outcome;
        EXPECT_EQ(codeOf([&] { outcome = f.actor.reconcileAfterReconnect(); }), c.code);
        EXPECT_EQ(outcome, c.outcome);
        if (!c.outcome || c.outcome->kind == ReconcileOutcome::Kind::staleDropped) {
            EXPECT_EQ(f.actor.currentState().accumulatedText, "keep") << "state unchanged";
        }
        if (c.event) {
            const auto events = f.events(c.event);
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].fields, c.fields);
        } else {
            EXPECT_TRUE(f.sink->events().empty());
        }
    }
}

TEST(SessionSyncActor, ASendFailureIsPassedOnUnchanged) {
    Fixture f;
    f.transport->failSends(std::make_exception_ptr(std::runtime_error("pipe")));
    EXPECT_THROW(f.actor.reconcileAfterReconnect(), std::runtime_error);
    EXPECT_TRUE(f.sink->events().empty());
}

TEST(SessionSyncActor, Watchdog) {
    Fixture f;
    f.actor.runWatchdogOnce(5s);
    EXPECT_EQ(f.clock->sleeps, 0);
    EXPECT_TRUE(f.sink->events().empty());

    f.actor.setExpectingActivity(true);
    std::stop_source cancelled;
    cancelled.request_stop();
    f.actor.runWatchdogOnce(5s, cancelled.get_token());
    EXPECT_EQ(f.actor.connectionState(), ConnectionState::connected);
    EXPECT_EQ(f.transport->reconnects(), 0);
    ASSERT_EQ(f.events("watchdog.cancelled").size(), 1u);

    f.actor.runWatchdogOnce(5s);
    EXPECT_EQ(f.clock->lastSleep, 5s);
    EXPECT_EQ(f.actor.connectionState(), ConnectionState::reconnecting);
    EXPECT_EQ(f.transport->reconnects(), 1);
    const auto fired = f.events("watchdog.timeout");
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].level, "WARN");

    f.transport->reply(snapshotReply("rpc_snap_0", "session-123456", 1, "x"));
    f.actor.reconcileAfterReconnect();
    EXPECT_EQ(f.actor.connectionState(), ConnectionState::connected);
}

TEST(SessionSyncActor, TheSystemClockSleepIsCancelledByTheStopToken) {
    auto transport = std::make_shared<LoopTransport>();
    auto sink = std::make_shared<InMemoryLogSink>();
    SessionSyncActor actor(QStringLiteral("s"), transport, std::make_shared<SystemSyncClock>(), sink);
    actor.setExpectingActivity(true);
    std::stop_source stop;
    std::thread watchdog([&] { actor.runWatchdogOnce(std::chrono::hours(1), stop.get_token()); });
    stop.request_stop();
    watchdog.join();
    EXPECT_EQ(transport->reconnects(), 0);
    ASSERT_EQ(sink->events().size(), 1u);
    EXPECT_EQ(sink->events()[0].event, "watchdog.cancelled");
}
