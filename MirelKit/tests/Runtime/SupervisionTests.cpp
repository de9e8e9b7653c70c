#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "Logging/InMemoryLogSink.h"
#include "Protocol/MirelErrorCode.h"
#include "Runtime/EngineSwitchController.h"
#include "Runtime/RuntimeProcessManager.h"
#include "Wait.h"

using namespace mirel;

namespace {

class ManualClock final : public SyncClock {
public:
    TimePoint now() const override { return t_; }
    void sleepFor(std::chrono::nanoseconds d, std::stop_token) override {
        sleeps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d));
        t_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    }
    std::vector<std::chrono::milliseconds> sleeps;

private:
    TimePoint t_ = std::chrono::system_clock::from_time_t(1'700'000'000);
};

// A clock whose sleeps last until the test opens the gate.
class GateClock final : public SyncClock {
public:
    TimePoint now() const override { return std::chrono::system_clock::from_time_t(1'700'000'000); }
    void sleepFor(std::chrono::nanoseconds, std::stop_token) override {
        std::unique_lock g(m_);
        ++sleeping_;
        cv_.wait(g, [&] { return open_; });
    }
    int sleeping() {
        std::lock_guard g(m_);
        return sleeping_;
    }
    void open() {
        {
            std::lock_guard g(m_);
            open_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int sleeping_ = 0;
    bool open_ = false;
};

class FakeRunner final : public ProcessRunner {
public:
    pid_t launch(const QString& executable, const std::vector<QString>& arguments,
                 const std::map<QString, QString>& environment, const QString& logFile) override {
        launches.push_back({executable, environment, logFile});
        if (failLaunches) {
            throw std::runtime_error("cannot start");
        }
        return nextPid++;
    }
    void signal(pid_t pid, int sig) override { signals.emplace_back(pid, sig); }
    bool isRunning(pid_t) override { return stillRunning; }

    struct Launch {
        QString executable;
        std::map<QString, QString> env;
        QString logFile;
    };
    std::vector<Launch> launches;
    std::vector<std::pair<pid_t, int>> signals;
    bool failLaunches = false;
    bool stillRunning = false;
    pid_t nextPid = 100;
};

InitializeResult handshakeResult(EngineKind kind) {
    InitializeResult r;
    r.protocolVersion = "1.0";
    r.engineKind = kind;
    r.engineVersion = "0.1.0";
    r.capabilities = {EngineCapability::chatCore, EngineCapability::toolsBasic};
    return r;
}

std::vector<QString> eventNames(const InMemoryLogSink& sink) {
    std::vector<QString> out;
    for (const auto& e : sink.events()) {
        out.push_back(e.event);
    }
    return out;
}

} // namespace

TEST(EngineSwitchController, RecordsOutcomesAndLogs) {
    auto sink = std::make_shared<InMemoryLogSink>();
    int call = 0;
    EngineSwitchController c(sink, [&](EngineKind k) -> EngineBenchmark {
        ++call;
        if (call == 2) {
            throw std::runtime_error("引擎切换超时（8 秒），已强制结束卡死进程");
        }
        if (call == 3) {
            throw MirelError(MirelErrorCode::invalidProtocolFrame);
        }
        return {k, 12, 4096};
    });

    EXPECT_EQ(c.switchTo(EngineKind::mirelServer), (EngineBenchmark{EngineKind::mirelServer, 12, 4096}));
    EXPECT_THROW(c.switchTo(EngineKind::qexBase), std::runtime_error); // the error as it came
    EXPECT_EQ(c.lastErrorCode(), MirelErrorCode::runtimeCrashed);
    EXPECT_EQ(c.activeEngine(), EngineKind::mirelServer);
    EXPECT_EQ(c.lastBenchmark()->coldStartMs, 12u);
    try {
        c.switchTo(EngineKind::qexBase);
        FAIL();
    } catch (const MirelError& e) {
        EXPECT_EQ(e.code(), MirelErrorCode::invalidProtocolFrame);
    }
    EXPECT_EQ(c.lastErrorCode(), MirelErrorCode::invalidProtocolFrame);
    c.switchTo(EngineKind::mirelServer);
    EXPECT_FALSE(c.lastErrorCode());

    const auto events = sink->events();
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[0].event, "engine.switch_requested");
    EXPECT_EQ(events[0].fields.at("from"), "none");
    EXPECT_EQ(events[0].fields.at("to"), "mirel-server");
    EXPECT_EQ(events[1].event, "engine.switched");
    EXPECT_EQ(events[1].fields.at("coldStartMs"), "12");
    EXPECT_EQ(events[2].fields.at("from"), "mirel-server");
    EXPECT_EQ(events[3].event, "engine.switch_failed");
    EXPECT_EQ(events[3].level, "ERROR");
    EXPECT_EQ(events[3].fields.at("code"), "RUNTIME_CRASHED");
    EXPECT_EQ(events[5].fields.at("code"), "INVALID_PROTOCOL_FRAME");
    for (const auto& e : events) {
        EXPECT_TRUE(e.ts.isEmpty());
        EXPECT_EQ(e.module, "runtime.switch");
    }
}

TEST(RuntimeProcessManager, RetriesWithGrowingBackOffThenCrashes) {
    auto runner = std::make_shared<FakeRunner>();
    runner->failLaunches = true;
    auto clock = std::make_shared<ManualClock>();
    auto sink = std::make_shared<InMemoryLogSink>();
    RuntimeProcessManager m(runner, clock, sink, handshakeResult, nullptr, 3);
    try {
        m.start(EngineKind::mirelServer);
        FAIL();
    } catch (const MirelError& e) {
        EXPECT_EQ(e.code(), MirelErrorCode::runtimeCrashed);
    }
    EXPECT_EQ(m.state(), RuntimeManagerState::of(RuntimeManagerState::Kind::crashed));
    EXPECT_EQ(clock->sleeps, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(500),
                                                                     std::chrono::milliseconds(1000)}));
    EXPECT_EQ(eventNames(*sink),
              (std::vector<QString>{"start.retry", "start.retry", "start.retry", "engine.crashed"}));
    EXPECT_EQ(sink->events()[2].fields.at("attempt"), "3");
    EXPECT_EQ(sink->events()[0].ts, "2023-11-14T22:13:20Z");
    ASSERT_EQ(runner->launches.size(), 3u);
    EXPECT_EQ(runner->launches[0].executable, "mirel-server");
    EXPECT_EQ(runner->launches[0].env, (std::map<QString, QString>{{"MIREL_ENGINE", "mirel-server"}}));
    EXPECT_EQ(runner->launches[0].logFile, "/tmp/mirel-runtime.log");

    for (int attempts : {0, -4}) {
        auto r2 = std::make_shared<FakeRunner>();
        r2->failLaunches = true;
        RuntimeProcessManager one(r2, std::make_shared<ManualClock>(), nullptr, handshakeResult, nullptr,
                                  attempts);
        EXPECT_THROW(one.start(EngineKind::qexBase), MirelError);
        EXPECT_EQ(r2->launches.size(), 1u);
        EXPECT_EQ(r2->launches[0].executable, "node");
    }
}

TEST(RuntimeProcessManager, StartStopAndSwitch) {
    auto runner = std::make_shared<FakeRunner>();
    auto clock = std::make_shared<ManualClock>();
    auto sink = std::make_shared<InMemoryLogSink>();
    std::vector<pid_t> shutdowns;
    int handshakes = 0;
    RuntimeProcessManager m(
        runner, clock, sink,
        [&](EngineKind k) {
            if (++handshakes == 1) {
                throw MirelError(MirelErrorCode::runtimeCrashed);
            }
            return handshakeResult(k);
        },
        [&](pid_t pid) { shutdowns.push_back(pid); }, 2);

    // Stop before any start touches nothing.
    m.stop();
    EXPECT_EQ(m.state(), RuntimeManagerState::of(RuntimeManagerState::Kind::stopped));
    EXPECT_TRUE(shutdowns.empty());

    m.start(EngineKind::mirelServer); // first handshake fails, second attempt runs
    EXPECT_EQ(m.state(), RuntimeManagerState::running(EngineKind::mirelServer));
    EXPECT_EQ(m.currentPid(), 101);
    EXPECT_EQ(m.capabilities().size(), 2u);

    // A child that leaves on the shutdown request gets no signal and no grace period.
    clock->sleeps.clear();
    m.stop();
    EXPECT_EQ(shutdowns, (std::vector<pid_t>{101}));
    EXPECT_TRUE(runner->signals.empty());
    EXPECT_TRUE(clock->sleeps.empty());
    EXPECT_TRUE(m.capabilities().empty());

    // Switch with no engine active logs qex-base as the origin; a child that
    // lingers gets SIGTERM after 2 s.
    m.switchEngine(EngineKind::mirelServer);
    EXPECT_EQ(sink->events().back().event, "engine.switched");
    EXPECT_EQ(sink->events().back().fields.at("fromEngine"), "qex-base");
    EXPECT_EQ(sink->events().back().fields.at("capCount"), "2");
    runner->stillRunning = true;
    m.switchEngine(EngineKind::qexBase);
    EXPECT_EQ(runner->signals, (std::vector<std::pair<pid_t, int>>{{102, SIGTERM}}));
    EXPECT_EQ(clock->sleeps.back(), std::chrono::milliseconds(2000));
    EXPECT_EQ(sink->events().back().fields.at("fromEngine"), "mirel-server");
    EXPECT_EQ(m.state(), RuntimeManagerState::running(EngineKind::qexBase));
}

TEST(RuntimeProcessManager, OtherCallsRunWhileAStartWaitsOutItsBackOff) {
    auto runner = std::make_shared<FakeRunner>();
    runner->failLaunches = true;
    auto clock = std::make_shared<GateClock>();
    RuntimeProcessManager m(runner, clock, nullptr, handshakeResult, nullptr, 2);
    std::thread starting([&] { EXPECT_THROW(m.start(EngineKind::mirelServer), MirelError); });
    ASSERT_TRUE(mirel::testing::waitUntil([&] { return clock->sleeping() == 1; }));

    // The start sleeps between its attempts; a stop and a read go through meanwhile.
    auto stopped = std::async(std::launch::async, [&] { m.stop(); });
    const bool ranMeanwhile = stopped.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(ranMeanwhile);
    EXPECT_EQ(m.state(), RuntimeManagerState::of(RuntimeManagerState::Kind::stopped));

    clock->open();
    starting.join();
    stopped.wait();
    EXPECT_EQ(m.state(), RuntimeManagerState::of(RuntimeManagerState::Kind::crashed));
    EXPECT_EQ(runner->launches.size(), 2u);
}
