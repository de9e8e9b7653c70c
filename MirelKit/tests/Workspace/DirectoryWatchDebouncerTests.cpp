#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "Workspace/DirectoryWatchDebouncer.h"

using namespace mirel;

namespace {

// A hand-driven clock in seconds.
struct FakeClock {
    double t = 1000;
    double operator()() const { return t; }
};

} // namespace

TEST(DirectoryWatchDebouncer, ReportsAFolderOnceItHasBeenQuietForTheInterval) {
    FakeClock clock;
    DirectoryWatchDebouncer d(0.25);
    d.record("dir:/b", clock());
    clock.t += 0.1;
    d.record("dir:/a", clock());
    struct Step {
        double advance;
        QStringList due;
    };
    const Step steps[] = {
        {0.1, {}},          // b quiet 0.2, a 0.1
        {0.05, {"dir:/b"}}, // b quiet exactly 0.25
        {0.0, {}},          // b forgotten
        {0.09, {}},         // a quiet 0.24
        {0.01, {"dir:/a"}}, // a quiet 0.25
    };
    for (const Step& s : steps) {
        clock.t += s.advance;
        EXPECT_EQ(d.flushDue(clock()), s.due) << "at " << clock.t;
    }
    EXPECT_FALSE(d.hasPending());
}

TEST(DirectoryWatchDebouncer, ALaterEventPostponesTheReport) {
    FakeClock clock;
    DirectoryWatchDebouncer d(0.25);
    // an event every 0.1 s keeps the folder pending
    for (int i = 0; i < 20; ++i) {
        d.record("dir:/busy", clock());
        clock.t += 0.1;
        EXPECT_TRUE(d.flushDue(clock()).isEmpty()) << i;
    }
    clock.t += 0.15;
    EXPECT_EQ(d.flushDue(clock()), QStringList{"dir:/busy"});
}

TEST(DirectoryWatchDebouncer, FoldersSettlingTogetherComeAscending) {
    FakeClock clock;
    DirectoryWatchDebouncer d(0.25);
    for (const char* id : {"ws-real:9", "dir:/z", "dir:/a", "ws-real:-4"}) {
        d.record(id, clock());
    }
    clock.t += 1;
    EXPECT_EQ(d.flushDue(clock()), (QStringList{"dir:/a", "dir:/z", "ws-real:-4", "ws-real:9"}));
}

TEST(DirectoryWatchDebouncer, ClearForgetsEverything) {
    FakeClock clock;
    DirectoryWatchDebouncer d(0.25);
    d.record("dir:/a", clock());
    d.clear();
    clock.t += 10;
    EXPECT_TRUE(d.flushDue(clock()).isEmpty());
}

TEST(DirectoryWatchDebouncer, IntervalHasAFloor) {
    struct Case {
        double asked;
        double stored;
    };
    const Case cases[] = {
        {0, 0.01}, {-3, 0.01}, {std::numeric_limits<double>::quiet_NaN(), 0.01}, {0.5, 0.5}};
    for (const Case& c : cases) {
        DirectoryWatchDebouncer d(c.asked);
        EXPECT_EQ(d.intervalSeconds(), c.stored) << c.asked;
    }
    DirectoryWatchDebouncer d(0);
    d.record("x", 5);
    EXPECT_TRUE(d.flushDue(5.005).isEmpty());
    EXPECT_EQ(d.flushDue(5.02), QStringList{"x"});
}

TEST(DirectoryWatchDebouncer, SafeFromManyThreads) {
    DirectoryWatchDebouncer d(0.25);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i) {
                d.record(QString("dir:/%1/%2").arg(t).arg(i), 1.0);
                d.flushDue(1.1); // nothing due yet, but takes the lock
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(d.flushDue(2.0).size(), 1000);
}
