#include <gtest/gtest.h>

#include <thread>

#include <QStringList>

#include "Logging/DiagnosticsReport.h"
#include "Logging/InMemoryLogSink.h"
#include "Logging/StructuredLogger.h"

using namespace mirel;
using namespace std::chrono_literals;

namespace {

// A clock the test sets by hand.
class ManualClock final : public SyncClock {
public:
    TimePoint now() const override {
        std::lock_guard g(m_);
        return t_;
    }
    void sleepFor(std::chrono::nanoseconds, std::stop_token) override {}
    void set(std::chrono::duration<double> sinceStart) {
        std::lock_guard g(m_);
        t_ = start_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceStart);
    }

private:
    mutable std::mutex m_;
    const TimePoint start_ = TimePoint(std::chrono::seconds(1'700'000'000));
    TimePoint t_ = start_;
};

struct Fixture : ::testing::Test {
    std::shared_ptr<InMemoryLogSink> sink = std::make_shared<InMemoryLogSink>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};
using StructuredLoggerTest = Fixture;

} // namespace

TEST_F(StructuredLoggerTest, RepeatsInsideTheWindowAreDroppedAndCounted) {
    StructuredLogger logger(sink, clock, 5.0);
    struct Step {
        double at;
        bool emitted;
        const char* suppressedCount; // nullptr: no such field
    } steps[] = {
        {0, true, nullptr},  {1, false, nullptr},     {2, false, nullptr}, {5, true, "2"},
        {6, false, nullptr}, {9.999, false, nullptr}, {10, true, "2"},     {20, true, nullptr},
    };
    size_t expected = 0;
    for (const auto& s : steps) {
        clock->set(std::chrono::duration<double>(s.at));
        logger.log("INFO", "chat.turn", "delta", {{"sessionId", "session-1"}, {"n", "1"}});
        auto events = sink->events();
        if (s.emitted) {
            ++expected;
        }
        ASSERT_EQ(events.size(), expected) << "at " << s.at;
        if (s.emitted) {
            const auto& f = events.back().fields;
            auto it = f.find("suppressedCount");
            if (s.suppressedCount) {
                ASSERT_NE(it, f.end()) << "at " << s.at;
                EXPECT_EQ(it->second, s.suppressedCount);
            } else {
                EXPECT_EQ(it, f.end()) << "at " << s.at;
            }
        }
    }
    auto first = sink->events().front();
    EXPECT_EQ(first.ts, "2023-11-14T22:13:20Z");
    EXPECT_EQ(first.level, "INFO");
    EXPECT_EQ(first.module, "chat.turn");
    EXPECT_EQ(first.event, "delta");
    // Emitted with the shortened session id, keyed by the full one.
    EXPECT_EQ(first.fields.at("sessionId"), QStringLiteral("sessio\u2026"));
}

TEST_F(StructuredLoggerTest, KeysAreModuleEventAndExactSessionId) {
    StructuredLogger logger(sink, clock, 60.0);
    logger.log("INFO", "m", "e", {{"sessionId", "session-1"}});
    logger.log("INFO", "m", "e", {{"sessionId", "session-2"}}); // differs only after the 6th character
    logger.log("INFO", "m", "e", {});
    logger.log("INFO", "m", "e", {{"other", "x"}});             // no sessionId: same key as above
    logger.log("INFO", "m", "e", {{"sessionid", "session-1"}}); // not the exact key
    logger.log("INFO", "m", "e2", {});
    logger.log("INFO", "m2", "e", {});
    logger.log("WARN", "m", "e", {{"sessionId", "session-1"}}); // level is not part of the key
    EXPECT_EQ(sink->events().size(), 5u);
    // The redacted fields are what reaches the sink.
    logger.log("INFO", "m", "secret", {{"apiKey", "sk-1234567890"}});
    EXPECT_EQ(sink->events().back().fields.at("apiKey"), "[REDACTED len=13]");
}

TEST_F(StructuredLoggerTest, ZeroWindowAndAClockThatGoesBack) {
    StructuredLogger every(sink, clock, 0.0);
    for (int i = 0; i < 3; ++i) {
        every.log("INFO", "m", "e", {});
    }
    EXPECT_EQ(sink->events().size(), 3u);
    for (const auto& e : sink->events()) {
        EXPECT_EQ(e.fields.count("suppressedCount"), 0u);
    }

    auto sink2 = std::make_shared<InMemoryLogSink>();
    StructuredLogger logger(sink2, clock, 5.0);
    clock->set(100s);
    logger.log("INFO", "m", "e", {});
    clock->set(50s); // back in time: still inside the window from the last emit
    logger.log("INFO", "m", "e", {});
    clock->set(104s);
    logger.log("INFO", "m", "e", {});
    clock->set(105s);
    logger.log("INFO", "m", "e", {{"suppressedCount", "stale"}});
    auto events = sink2->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].fields.at("suppressedCount"), "2");
}

TEST_F(StructuredLoggerTest, ConcurrentRepeatsInOneWindowLetOneThrough) {
    StructuredLogger logger(sink, clock, 60.0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int k = 0; k < 100; ++k) {
                logger.log("INFO", "m", "e", {{"sessionId", "s"}});
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(sink->events().size(), 1u);
    clock->set(60s);
    logger.log("INFO", "m", "e", {{"sessionId", "s"}});
    EXPECT_EQ(sink->events().back().fields.at("suppressedCount"), "799");
}

TEST(DiagnosticsReport, RendersTheFixedLayout) {
    DiagnosticsReport::Input in{"2025-01-02T03:04:05Z",     "0.1.0", "Debian 12",
                                EngineKind::mirelServer,    true,    3,
                                QStringLiteral("abcdefgh"), 42,      {}};
    EXPECT_EQ(DiagnosticsReport::render(in), QStringLiteral("Mirel Diagnostics\n"
                                                            "Generated    2025-01-02T03:04:05Z\n"
                                                            "App          0.1.0\n"
                                                            "OS           Debian 12\n"
                                                            "\n"
                                                            "[ Runtime ]\n"
                                                            "Engine       mirel-server\n"
                                                            "UDS          connected\n"
                                                            "Reconnects   3\n"
                                                            "\n"
                                                            "[ Session ]\n"
                                                            "Session      abcdef\u2026\n"
                                                            "Messages     42\n"
                                                            "\n"
                                                            "[ Recent Events ]\n"
                                                            "none"));
}

TEST(DiagnosticsReport, SessionAndRecentEventCases) {
    DiagnosticsReport::Input in{"t", "a", "o", EngineKind::qexBase, false, -1, std::nullopt, 0, {}};
    auto lines = DiagnosticsReport::render(in).split('\n');
    EXPECT_EQ(lines[6], "Engine       qex-base");
    EXPECT_EQ(lines[7], "UDS          disconnected");
    EXPECT_EQ(lines[8], "Reconnects   -1");
    EXPECT_EQ(lines[11], "Session      none");

    in.sessionId = QStringLiteral("abcdef");
    for (int i = 0; i < 25; ++i) {
        in.recentEvents.push_back(QStringLiteral("event %1").arg(i));
    }
    lines = DiagnosticsReport::render(in).split('\n');
    EXPECT_EQ(lines[11], "Session      abcdef");
    EXPECT_EQ(lines.size(), 15 + 20);
    EXPECT_EQ(lines[15], "event 0");
    EXPECT_EQ(lines.back(), "event 19");
    EXPECT_FALSE(DiagnosticsReport::render(in).endsWith('\n'));
}
