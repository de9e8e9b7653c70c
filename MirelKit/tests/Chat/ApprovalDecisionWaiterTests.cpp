#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "Chat/ApprovalDecisionWaiter.h"

using namespace mirel;
using namespace std::chrono_literals;

namespace {

// Waits (generously) until `n` waiters are parked.
bool awaitParked(const ApprovalDecisionWaiter& w, size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (w.parkedCount() < n) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

std::future<QString> waitAsync(ApprovalDecisionWaiter& w, const QString& id) {
    return std::async(std::launch::async, [&w, id] { return w.wait(id); });
}

} // namespace

TEST(ApprovalDecisionWaiter, SanitizeKeepsOnlyTheThreeWords) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"once", "once"}, {"always", "always"}, {"deny", "deny"},     {"Once", "deny"},  {"ONCE", "deny"},
        {"", "deny"},     {"allow", "deny"},    {"approved", "deny"}, {" once", "deny"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(ApprovalDecisionWaiter::sanitize(in), out) << in.toStdString();
    }
}

TEST(ApprovalDecisionWaiter, DecisionFromCardState) {
    EXPECT_EQ(ApprovalDecisionWaiter::decision(ApprovalState::pending), std::nullopt);
    EXPECT_EQ(ApprovalDecisionWaiter::decision(ApprovalState::approved), QString("once"));
    EXPECT_EQ(ApprovalDecisionWaiter::decision(ApprovalState::alwaysAllowed), QString("always"));
    EXPECT_EQ(ApprovalDecisionWaiter::decision(ApprovalState::denied), QString("deny"));
}

TEST(ApprovalDecisionWaiter, ResolveBeforeWaitIsStoredOnce) {
    ApprovalDecisionWaiter w;
    w.resolve("a1", "always");
    EXPECT_EQ(w.storedDecisionCount(), 1u);
    EXPECT_EQ(w.wait("a1"), "always");
    EXPECT_EQ(w.storedDecisionCount(), 0u);

    // A second wait on a1 parks until somebody answers.
    auto second = waitAsync(w, "a1");
    ASSERT_TRUE(awaitParked(w, 1));
    w.resolve("a1", "once");
    EXPECT_EQ(second.get(), "once");
    EXPECT_EQ(w.parkedCount(), 0u);
    EXPECT_EQ(w.storedDecisionCount(), 0u);
}

TEST(ApprovalDecisionWaiter, LaterStoredDecisionWinsAndBadWordsDeny) {
    ApprovalDecisionWaiter w;
    w.resolve("a1", "once");
    w.resolve("a1", "always");
    EXPECT_EQ(w.wait("a1"), "always");
    for (const QString& bad : {QString("ONCE"), QString()}) {
        w.resolve("a2", bad);
        EXPECT_EQ(w.wait("a2"), "deny");
    }
}

TEST(ApprovalDecisionWaiter, WaitFirstThenResolve) {
    ApprovalDecisionWaiter w;
    auto f = waitAsync(w, "a1");
    ASSERT_TRUE(awaitParked(w, 1));
    w.resolve("a1", "once");
    EXPECT_EQ(f.get(), "once");
    EXPECT_EQ(w.parkedCount(), 0u);
    EXPECT_EQ(w.storedDecisionCount(), 0u);
}

TEST(ApprovalDecisionWaiter, DenyAllAnswersParkedAndForgetsStoredDecisions) {
    ApprovalDecisionWaiter w;
    w.resolve("a3", "always"); // an answer meant for a card of the old engine
    auto f1 = waitAsync(w, "a1");
    auto f2 = waitAsync(w, "a2");
    ASSERT_TRUE(awaitParked(w, 2));
    w.denyAll();
    EXPECT_EQ(f1.get(), "deny");
    EXPECT_EQ(f2.get(), "deny");
    EXPECT_EQ(w.storedDecisionCount(), 0u);

    // A later resolve of a1 is stored, not delivered to anybody.
    w.resolve("a1", "once");
    EXPECT_EQ(w.parkedCount(), 0u);
    EXPECT_EQ(w.storedDecisionCount(), 1u);

    // A new request reusing a3 is not answered by the forgotten decision.
    auto f3 = waitAsync(w, "a3");
    ASSERT_TRUE(awaitParked(w, 1));
    w.resolve("a3", "once");
    EXPECT_EQ(f3.get(), "once");
    w.denyAll(); // nothing parked: nothing happens
}

TEST(ApprovalDecisionWaiter, SecondWaitOnTheSameIdStrandsNobody) {
    ApprovalDecisionWaiter w;
    auto first = waitAsync(w, "dup");
    auto second = waitAsync(w, "dup");
    ASSERT_TRUE(awaitParked(w, 2));
    w.resolve("dup", "always");
    EXPECT_EQ(first.get(), "always");
    EXPECT_EQ(second.get(), "always");

    auto third = waitAsync(w, "dup");
    auto fourth = waitAsync(w, "dup");
    ASSERT_TRUE(awaitParked(w, 2));
    w.denyAll();
    EXPECT_EQ(third.get(), "deny");
    EXPECT_EQ(fourth.get(), "deny");
}

TEST(ApprovalDecisionWaiter, ResumedWaiterCanCallBackIntoTheWaiter) {
    ApprovalDecisionWaiter w;
    auto chained = std::async(std::launch::async, [&] {
        QString first = w.wait("c1");
        w.resolve("c2", first); // would deadlock if resumed under the lock
        return first;
    });
    ASSERT_TRUE(awaitParked(w, 1));
    w.resolve("c1", "once");
    EXPECT_EQ(chained.get(), "once");
    EXPECT_EQ(w.wait("c2"), "once");
}

// Many waiters and resolvers on many threads, then a denyAll over a crowd of
// parked waiters; run under ThreadSanitizer as well.
TEST(ApprovalDecisionWaiter, ManyThreadsEachGetTheirOwnWord) {
    ApprovalDecisionWaiter w;
    constexpr int kIds = 64;
    const QString words[] = {"once", "always", "deny"};
    std::vector<std::future<QString>> waits;
    std::vector<std::thread> resolvers;
    for (int i = 0; i < kIds; ++i) {
        const QString id = QStringLiteral("id-%1").arg(i);
        // Half resolve before the wait can park, half after: both orders race.
        resolvers.emplace_back([&w, id, word = words[i % 3]] { w.resolve(id, word); });
        waits.push_back(waitAsync(w, id));
    }
    for (auto& t : resolvers) {
        t.join();
    }
    for (int i = 0; i < kIds; ++i) {
        EXPECT_EQ(waits[i].get(), words[i % 3]) << i;
    }
    EXPECT_EQ(w.parkedCount(), 0u);
    EXPECT_EQ(w.storedDecisionCount(), 0u);

    constexpr int kParked = 100;
    std::vector<std::future<QString>> parked;
    for (int i = 0; i < kParked; ++i) {
        parked.push_back(waitAsync(w, QStringLiteral("p-%1").arg(i)));
    }
    ASSERT_TRUE(awaitParked(w, kParked));
    std::thread late([&] {
        for (int i = 0; i < kParked; ++i) {
            w.resolve(QStringLiteral("p-%1").arg(i), "once"); // races with denyAll
        }
    });
    w.denyAll();
    late.join();
    for (auto& f : parked) {
        const QString word = f.get();
        EXPECT_TRUE(word == "deny" || word == "once") << word.toStdString();
    }
    EXPECT_EQ(w.parkedCount(), 0u);
}
