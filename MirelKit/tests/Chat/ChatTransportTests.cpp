#include <gtest/gtest.h>

#include <atomic>

#include "Chat/OfflineChatEngineTransport.h"
#include "Chat/ScriptedChatEngineTransport.h"
#include "Chat/SwitchableChatEngineTransport.h"
#include "Protocol/MirelErrorCode.h"

using namespace mirel;
using namespace std::chrono_literals;

namespace {

// A clock whose pauses last until the test lets them go, so a test can act
// at an exact point between two chunks.
class GateClock final : public SyncClock {
public:
    TimePoint now() const override { return std::chrono::system_clock::now(); }
    void sleepFor(std::chrono::nanoseconds, std::stop_token) override {
        entered_.send(1);
        permits_.next();
    }
    // Waits until a pause has begun.
    void awaitPause() { ASSERT_TRUE(entered_.nextFor(30s)) << "no pause began"; }
    void release() { permits_.send(1); }

private:
    Channel<int> entered_;
    Channel<int> permits_;
};

std::vector<ChatTurnEvent> drain(const ChatTurnHandle& h) {
    std::vector<ChatTurnEvent> out;
    while (auto e = h.events->nextFor(30s)) {
        out.push_back(*e);
    }
    EXPECT_TRUE(h.events->isClosed()) << "the stream did not finish";
    return out;
}

MirelErrorCode codeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const MirelError& e) {
        return e.code();
    }
    ADD_FAILURE() << "expected a MirelError";
    return MirelErrorCode::runtimeCrashed;
}

using E = ChatTurnEvent;

// Records the calls it gets; turns finish at once with "done".
class RecordingTransport final : public ChatEngineTransport {
public:
    explicit RecordingTransport(bool online) : online_(online) {}
    bool isOnline() const override { return online_; }
    ChatTurnHandle sendTurn(const QString& text) override {
        sent.push_back(text);
        auto events = std::make_shared<ChatTurnEventStream>();
        events->send(E::done());
        events->close();
        return ChatTurnHandle("recorded", events);
    }
    void abort(const QString& turnId) override { aborted.push_back(turnId); }
    std::vector<QString> sent, aborted;

private:
    bool online_;
};

} // namespace

TEST(ChatTurnEvent, EqualityIsCaseAndPayload) {
    EXPECT_EQ(E::delta("a"), E::delta("a"));
    EXPECT_NE(E::delta("a"), E::delta("b"));
    EXPECT_NE(E::done(), E::stopped());
    EXPECT_EQ(E::toolUpdate("bash", "running"), E::toolUpdate("bash", "running"));
    EXPECT_NE(E::toolUpdate("bash", "running"), E::toolUpdate("bash", "done"));
    EXPECT_EQ(E::approvalRequested("1", "bash", "ls"), E::approvalRequested("1", "bash", "ls"));
    EXPECT_NE(E::failed("NETWORK_TIMEOUT"), E::failed("RUNTIME_CRASHED"));
    EXPECT_NE(E::delta(""), E::failed(""));
    EXPECT_TRUE(E::failed("X").isTerminal());
    EXPECT_TRUE(E::done().isTerminal());
    EXPECT_TRUE(E::stopped().isTerminal());
    EXPECT_FALSE(E::delta("x").isTerminal());
    EXPECT_FALSE(E::approvalRequested("1", "t", "p").isTerminal());
}

TEST(OfflineTransport, FailsEveryTurnAndIgnoresAborts) {
    OfflineChatEngineTransport t;
    EXPECT_FALSE(t.isOnline());
    EXPECT_EQ(codeOf([&] { t.sendTurn("hi"); }), MirelErrorCode::networkOffline);
    EXPECT_NO_THROW(t.abort("any"));
    EXPECT_NO_THROW(t.abort(""));
}

TEST(ScriptedTransport, ReplaysChunksThenTheTerminal) {
    struct Case {
        std::vector<QString> chunks;
        E terminal;
        std::vector<E> expected;
    } cases[] = {
        {{"a", "b"}, E::done(), {E::delta("a"), E::delta("b"), E::done()}},
        {{}, E::done(), {E::done()}},
        {{}, E::failed("MODEL_UNAVAILABLE"), {E::failed("MODEL_UNAVAILABLE")}},
        {{"x"}, E::stopped(), {E::delta("x"), E::stopped()}},
        // A non-terminal "terminal" still ends the stream.
        {{"a"}, E::delta("x"), {E::delta("a"), E::delta("x")}},
    };
    for (const auto& c : cases) {
        ScriptedChatEngineTransport t(true, c.chunks, c.terminal, 0ns);
        EXPECT_TRUE(t.isOnline());
        auto h = t.sendTurn("whatever was sent");
        EXPECT_EQ(h.turnId, "scripted-turn");
        EXPECT_EQ(drain(h), c.expected);
    }
}

TEST(ScriptedTransport, RealPausesStillDeliverEveryChunk) {
    ScriptedChatEngineTransport t(true, {"a", "b"}, E::done(), 1ms);
    EXPECT_EQ(drain(t.sendTurn("")), (std::vector<E>{E::delta("a"), E::delta("b"), E::done()}));
}

TEST(ScriptedTransport, OfflineFailsAndKeepsAnEarlierAbort) {
    ScriptedChatEngineTransport t(false, {"a"}, E::done(), 0ns);
    EXPECT_FALSE(t.isOnline());
    t.abort("x");
    EXPECT_EQ(codeOf([&] { t.sendTurn("hi"); }), MirelErrorCode::networkOffline);
    // Going online clears the flag on the next turn: the abort is forgotten.
    t.setOnline(true);
    EXPECT_EQ(drain(t.sendTurn("hi")), (std::vector<E>{E::delta("a"), E::done()}));
}

TEST(ScriptedTransport, AbortAtEachPoint) {
    auto clock = std::make_shared<GateClock>();
    {
        // During the pause before the first chunk: only "stopped".
        ScriptedChatEngineTransport t(true, {"a", "b", "c"}, E::done(), 1ms, clock);
        auto h = t.sendTurn("");
        clock->awaitPause();
        t.abort("scripted-turn");
        clock->release();
        EXPECT_EQ(drain(h), (std::vector<E>{E::stopped()}));
    }
    {
        // During the pause before the third chunk: the first two, then "stopped".
        ScriptedChatEngineTransport t(true, {"a", "b", "c"}, E::done(), 1ms, clock);
        auto h = t.sendTurn("");
        clock->awaitPause();
        clock->release();
        clock->awaitPause();
        clock->release();
        clock->awaitPause();
        t.abort("some other id");
        clock->release();
        EXPECT_EQ(drain(h), (std::vector<E>{E::delta("a"), E::delta("b"), E::stopped()}));
    }
    {
        // An abort through a copy reaches a turn started through the original.
        ScriptedChatEngineTransport t(true, {"a", "b"}, E::done(), 1ms, clock);
        ScriptedChatEngineTransport copy = t;
        auto h = t.sendTurn("");
        clock->awaitPause();
        clock->release();
        clock->awaitPause();
        copy.abort("");
        clock->release();
        EXPECT_EQ(drain(h), (std::vector<E>{E::delta("a"), E::stopped()}));
    }
}

TEST(ScriptedTransport, AbortBeforeATurnDoesNotAffectIt) {
    ScriptedChatEngineTransport t(true, {"a"}, E::done(), 0ns);
    t.abort("scripted-turn");
    EXPECT_EQ(drain(t.sendTurn("")), (std::vector<E>{E::delta("a"), E::done()}));
}

TEST(ScriptedTransport, SecondTurnClearsAnAbortAimedAtTheFirst) {
    auto clock = std::make_shared<GateClock>();
    ScriptedChatEngineTransport t(true, {"a"}, E::done(), 1ms, clock);
    auto first = t.sendTurn("");
    clock->awaitPause();
    t.abort("scripted-turn");
    auto second = t.sendTurn(""); // clears the flag both turns share
    clock->awaitPause();
    clock->release();
    clock->release();
    EXPECT_EQ(drain(first), (std::vector<E>{E::delta("a"), E::done()}));
    EXPECT_EQ(drain(second), (std::vector<E>{E::delta("a"), E::done()}));
}

TEST(ScriptedTransport, TheFeederOutlivesTransportAndConsumer) {
    auto clock = std::make_shared<GateClock>();
    std::shared_ptr<ChatTurnEventStream> events;
    {
        ScriptedChatEngineTransport t(true, {"a"}, E::done(), 1ms, clock);
        events = t.sendTurn("").events;
        clock->awaitPause();
    }
    clock->release();
    ChatTurnHandle h("scripted-turn", events);
    EXPECT_EQ(drain(h), (std::vector<E>{E::delta("a"), E::done()}));
}

TEST(SwitchableTransport, ForwardsToWhateverIsInnerAtTheCall) {
    auto offline = std::make_shared<OfflineChatEngineTransport>();
    SwitchableChatEngineTransport sw(offline);
    EXPECT_FALSE(sw.isOnline());
    EXPECT_EQ(codeOf([&] { sw.sendTurn("hi"); }), MirelErrorCode::networkOffline);

    auto recording = std::make_shared<RecordingTransport>(true);
    sw.replace(recording);
    EXPECT_TRUE(sw.isOnline());
    auto h = sw.sendTurn("hello");
    EXPECT_EQ(h.turnId, "recorded");
    sw.abort("t-1");
    EXPECT_EQ(recording->sent, (std::vector<QString>{"hello"}));
    EXPECT_EQ(recording->aborted, (std::vector<QString>{"t-1"}));
    EXPECT_EQ(sw.current(), recording);

    EXPECT_THROW(sw.replace(nullptr), std::invalid_argument);
    EXPECT_EQ(sw.current(), recording);
    EXPECT_THROW(SwitchableChatEngineTransport(nullptr), std::invalid_argument);
}

TEST(SwitchableTransport, ReplaceDuringATurnKeepsItsStreamButSendsTheAbortOnward) {
    auto clock = std::make_shared<GateClock>();
    auto scripted = std::make_shared<ScriptedChatEngineTransport>(true, std::vector<QString>{"a", "b"},
                                                                  E::done(), 1ms, clock);
    SwitchableChatEngineTransport sw(scripted);
    auto h = sw.sendTurn("");
    clock->awaitPause();

    auto next = std::make_shared<RecordingTransport>(false);
    sw.replace(next);
    EXPECT_FALSE(sw.isOnline());
    sw.abort(h.turnId);
    EXPECT_EQ(next->aborted, (std::vector<QString>{"scripted-turn"}));

    clock->release();
    clock->awaitPause();
    clock->release();
    // The old turn was not interrupted: its abort went to the new transport.
    EXPECT_EQ(drain(h), (std::vector<E>{E::delta("a"), E::delta("b"), E::done()}));
}

TEST(SwitchableTransport, ConcurrentCallsAndReplacements) {
    SwitchableChatEngineTransport sw(std::make_shared<OfflineChatEngineTransport>());
    std::atomic<bool> go{true};
    std::thread swapper([&] {
        for (int i = 0; i < 500; ++i) {
            if (i % 2) {
                sw.replace(std::make_shared<OfflineChatEngineTransport>());
            } else {
                sw.replace(std::make_shared<ScriptedChatEngineTransport>(true, std::vector<QString>{},
                                                                         E::done(), 0ns));
            }
        }
        go = false;
    });
    int turns = 0;
    while (go) {
        try {
            auto h = sw.sendTurn("x");
            drain(h);
            ++turns;
        } catch (const MirelError& e) {
            EXPECT_EQ(e.code(), MirelErrorCode::networkOffline);
        }
        sw.abort("x");
    }
    swapper.join();
    SUCCEED() << turns << " turns ran";
}
