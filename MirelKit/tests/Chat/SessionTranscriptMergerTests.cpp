#include <gtest/gtest.h>

#include "Chat/SessionTranscriptMerger.h"
#include "Seams/TextRules.h"
#include "Logging/InMemoryLogSink.h"

using namespace mirel;
using namespace mirel::SessionTranscriptMerger;
using T = Frame::Terminal;

namespace {

struct Fixture {
    Buckets buckets;
    std::shared_ptr<InMemoryLogSink> sink = std::make_shared<InMemoryLogSink>();
    int made = 0;
    IdMaker ids = [this] { return QStringLiteral("m%1").arg(++made); };

    std::optional<Outcome> snapshot(const QString& session, TurnStatus status, const QString& text,
                                    const QString& key, const QString& turn = "t1") {
        return applySnapshot(TurnSnapshot(session, turn, status, 1, text, {}, false), key, buckets, ids,
                             sink);
    }
};

ChatMessage line(const char* id, ChatRole role, ChatMessageStatus status, const char* text) {
    return ChatMessage(id, role, status, text);
}

// An assistant line as a pull of `turn` files it.
ChatMessage pulled(const char* id, ChatMessageStatus status, const char* text, const char* turn) {
    ChatMessage m(id, ChatRole::assistant, status, text);
    m.engineTurnId = QString::fromLatin1(turn);
    return m;
}

} // namespace

TEST(SessionTranscriptMerger, SessionChecksTable) {
    struct Case {
        const char* what;
        QString session;
        std::optional<QString> expected;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        {"blank session", "   ", QString("s1"), Outcome::rejectedEmptySession()},
        {"blank session, no expectation", "", std::nullopt, Outcome::rejectedEmptySession()},
        {"expected id with blanks", "s1", QString("  s1 \n"), Outcome::applied("s1")},
        {"blank expectation checks nothing", "s1", QString("   "), Outcome::applied("s1")},
        {"no expectation", "s1", std::nullopt, Outcome::applied("s1")},
        {"mismatch", "s1", QString("s2"), Outcome::rejectedSessionMismatch("s1", "s2")},
        {"trimmed frame session", "  s1\t", QString("s1"), Outcome::applied("s1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        EXPECT_EQ(apply(Frame{c.session, "reply", T::done}, c.expected, f.buckets, f.ids, f.sink), c.outcome);
        const auto events = f.sink->events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].module, "ui.transcript");
        EXPECT_EQ(events[0].ts.size(), 20); // e.g. 2026-03-01T09:30:00Z
        if (c.outcome.kind == Outcome::Kind::applied) {
            EXPECT_EQ(f.made, 1);
            EXPECT_EQ(f.buckets.at("s1"), std::vector<ChatMessage>{line("m1", ChatRole::assistant,
                                                                        ChatMessageStatus::done, "reply")});
            EXPECT_EQ(events[0].level, "INFO");
            EXPECT_EQ(events[0].event, "transcript_frame_applied");
            EXPECT_EQ(events[0].fields, (LogFields{{"sessionId", "s1"}, {"chars", "5"}, {"status", "done"}}));
        } else {
            EXPECT_EQ(f.made, 0); // the id maker is not called
            EXPECT_TRUE(f.buckets.empty());
            EXPECT_EQ(events[0].level, "WARN");
        }
        if (c.outcome.kind == Outcome::Kind::rejectedSessionMismatch) {
            EXPECT_EQ(events[0].event, "transcript_session_mismatch");
            EXPECT_EQ(events[0].fields, (LogFields{{"frameSession", "s1"}, {"expectedSession", "s2"}}));
        }
        if (c.outcome.kind == Outcome::Kind::rejectedEmptySession) {
            EXPECT_EQ(events[0].event, "transcript_frame_dropped");
            EXPECT_EQ(events[0].fields, (LogFields{{"reason", "empty_session"}}));
        }
    }
}

TEST(SessionTranscriptMerger, ApplyAppendsEveryFrameWithItsStatus) {
    Fixture f;
    f.buckets["s1"] = {line("u", ChatRole::user, ChatMessageStatus::sent, "q")};
    apply(Frame{"s1", " same ", T::done}, std::nullopt, f.buckets, f.ids, f.sink);
    apply(Frame{"s1", " same ", T::done}, std::nullopt, f.buckets, f.ids, f.sink);
    apply(Frame{"s1", "cut", T::stopped}, std::nullopt, f.buckets, f.ids, f.sink);
    apply(Frame{"s1", "", T::failed}, std::nullopt, f.buckets, f.ids, f.sink);
    const auto& b = f.buckets.at("s1");
    ASSERT_EQ(b.size(), 5u);
    EXPECT_EQ(b[1], line("m1", ChatRole::assistant, ChatMessageStatus::done, " same ")); // text unchanged
    EXPECT_EQ(b[2], line("m2", ChatRole::assistant, ChatMessageStatus::done, " same "));
    EXPECT_EQ(b[3].status, ChatMessageStatus::stopped);
    EXPECT_EQ(b[4].status, ChatMessageStatus::failed);
    EXPECT_EQ(f.sink->events()[0].fields.at("chars"), "6");
}

TEST(SessionTranscriptMerger, SnapshotsTable) {
    struct Case {
        const char* what;
        std::vector<ChatMessage> bucket;
        TurnStatus status;
        QString text;
        bool appended;
        ChatMessageStatus lineStatus;
    };
    using S = ChatMessageStatus;
    const std::vector<Case> cases = {
        {"blank text", {}, TurnStatus::committed, " \n\t ", false, S::done},
        {"same as the last assistant line, users after it",
         {line("a", ChatRole::assistant, S::done, " Hello "), line("u", ChatRole::user, S::sent, "q")},
         TurnStatus::committed,
         "Hello\n",
         false,
         S::done},
        {"same as an earlier assistant line only",
         {line("a", ChatRole::assistant, S::done, "Hello"), line("b", ChatRole::assistant, S::done, "Bye")},
         TurnStatus::committed,
         "Hello",
         true,
         S::done},
        {"case differs",
         {line("a", ChatRole::assistant, S::done, "hello")},
         TurnStatus::committed,
         "Hello",
         true,
         S::done},
        {"interrupted", {}, TurnStatus::interrupted, "partial", true, S::stopped},
        {"committed", {}, TurnStatus::committed, "whole", true, S::done},
        {"still streaming", {}, TurnStatus::streaming, "so far", true, S::streaming},
        {"failed", {}, TurnStatus::failed, "broke off", true, S::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.buckets["s1"] = c.bucket;
        const auto outcome = f.snapshot(" s1 ", c.status, c.text, "s1");
        if (!c.appended) {
            EXPECT_EQ(outcome, std::nullopt);
            EXPECT_EQ(f.buckets.at("s1"), c.bucket);
            EXPECT_TRUE(f.sink->events().empty());
            EXPECT_EQ(f.made, 0);
            continue;
        }
        EXPECT_EQ(outcome, Outcome::applied("s1"));
        const auto& b = f.buckets.at("s1");
        ASSERT_EQ(b.size(), c.bucket.size() + 1);
        ChatMessage expected("m1", ChatRole::assistant, c.lineStatus,
                             mirel::text::trimmedWhitespaceAndNewlines(c.text));
        expected.engineTurnId = "t1";
        EXPECT_EQ(b.back(), expected);
        EXPECT_EQ(f.sink->events().back().fields.at("status"), rawValue(c.lineStatus));
    }
}

TEST(SessionTranscriptMerger, LaterPullsOfAStreamingTurnUpdateItsLine) {
    Fixture f;
    EXPECT_EQ(f.snapshot("s1", TurnStatus::streaming, "Hel", "s1"), Outcome::applied("s1"));
    EXPECT_EQ(f.snapshot("s1", TurnStatus::streaming, "Hel", "s1"), std::nullopt); // nothing new
    EXPECT_EQ(f.snapshot("s1", TurnStatus::streaming, "Hello", "s1"), Outcome::applied("s1"));
    // The turn ends with the same text: the line is finished, not left running.
    EXPECT_EQ(f.snapshot("s1", TurnStatus::committed, "Hello", "s1"), Outcome::applied("s1"));
    EXPECT_EQ(f.buckets.at("s1"),
              std::vector<ChatMessage>{pulled("m1", ChatMessageStatus::done, "Hello", "t1")});
    EXPECT_EQ(f.snapshot("s1", TurnStatus::committed, "Hello", "s1"), std::nullopt);
    EXPECT_EQ(f.made, 1);

    // A line of a turn already filed and ended is not filed again, even
    // when other lines came after it.
    f.buckets.at("s1").push_back(line("u", ChatRole::user, ChatMessageStatus::sent, "q"));
    f.buckets.at("s1").push_back(line("a", ChatRole::assistant, ChatMessageStatus::done, "Other"));
    EXPECT_EQ(f.snapshot("s1", TurnStatus::committed, "Hello", "s1"), std::nullopt);
    EXPECT_EQ(f.buckets.at("s1").size(), 3u);
}

TEST(SessionTranscriptMerger, APullOfOneTurnNeverOverwritesAnotherTurnsLine) {
    // Turn A is still streaming when it is pulled; the next pull reports
    // turn B of the same session.
    Fixture f;
    EXPECT_EQ(f.snapshot("s1", TurnStatus::streaming, "A so far", "s1", "tA"), Outcome::applied("s1"));
    EXPECT_EQ(f.snapshot("s1", TurnStatus::committed, "B whole", "s1", "tB"), Outcome::applied("s1"));
    EXPECT_EQ(f.buckets.at("s1"), (std::vector<ChatMessage>{
                                      pulled("m1", ChatMessageStatus::streaming, "A so far", "tA"),
                                      pulled("m2", ChatMessageStatus::done, "B whole", "tB"),
                                  }));
    // A's own later pull still finds its line behind B's.
    EXPECT_EQ(f.snapshot("s1", TurnStatus::interrupted, "A so far, cut", "s1", "tA"), Outcome::applied("s1"));
    EXPECT_EQ(f.buckets.at("s1")[0], pulled("m1", ChatMessageStatus::stopped, "A so far, cut", "tA"));
    EXPECT_EQ(f.buckets.at("s1").size(), 2u);

    // A streaming line the app itself wrote (no turn of a pull) is not
    // taken over by a pull either.
    Fixture g;
    g.buckets["s1"] = {line("live", ChatRole::assistant, ChatMessageStatus::streaming, "x")};
    EXPECT_EQ(g.snapshot("s1", TurnStatus::committed, "new", "s1"), Outcome::applied("s1"));
    EXPECT_EQ(g.buckets.at("s1").size(), 2u);
    EXPECT_EQ(g.buckets.at("s1")[0], line("live", ChatRole::assistant, ChatMessageStatus::streaming, "x"));
}

TEST(SessionTranscriptMerger, SnapshotOfABlankSessionIsDropped) {
    Fixture f;
    EXPECT_EQ(f.snapshot("  ", TurnStatus::committed, "text", "bot-1"), Outcome::rejectedEmptySession());
    EXPECT_TRUE(f.buckets.empty());
    EXPECT_EQ(f.sink->events().at(0).event, "transcript_frame_dropped");
}

TEST(SessionTranscriptMerger, DuplicateCheckLooksAtTheOpenChatsKey) {
    Fixture f;
    f.buckets["bot-1"] = {line("a", ChatRole::assistant, ChatMessageStatus::done, "Hi")};
    // The open chat's bucket already shows the text: skipped even though the
    // snapshot's own session bucket is empty.
    EXPECT_EQ(f.snapshot("s9", TurnStatus::committed, "Hi", " bot-1 "), std::nullopt);
    EXPECT_EQ(f.snapshot("s9", TurnStatus::committed, "Hi", "other"), Outcome::applied("s9"));
    EXPECT_EQ(f.buckets.at("s9").size(), 1u);

    EXPECT_FALSE(shouldSkipDuplicateAssistant(f.buckets, "missing", "Hi"));
    f.buckets["users"] = {line("u", ChatRole::user, ChatMessageStatus::sent, "Hi")};
    EXPECT_FALSE(shouldSkipDuplicateAssistant(f.buckets, "users", "Hi"));
    f.buckets["pass"] = {line("a", ChatRole::assistant, ChatMessageStatus::done, "Hi"),
                         line("p", ChatRole::pass, ChatMessageStatus::done, "other")};
    EXPECT_TRUE(shouldSkipDuplicateAssistant(f.buckets, "pass", " Hi "));
}

TEST(SessionTranscriptMerger, PersistStoreAndTerminal) {
    Buckets b;
    b["k"] = {line("a", ChatRole::assistant, ChatMessageStatus::done, "x")};
    persistStore({line("z", ChatRole::user, ChatMessageStatus::sent, "y")}, "   ", b);
    EXPECT_EQ(b.size(), 1u);
    persistStore({}, " k ", b);
    EXPECT_TRUE(b.at("k").empty());
    const std::vector<ChatMessage> list = {line("z", ChatRole::user, ChatMessageStatus::sent, "y")};
    persistStore(list, "n", b);
    EXPECT_EQ(b.at("n"), list);

    EXPECT_EQ(terminal(TurnStatus::interrupted), T::stopped);
    EXPECT_EQ(terminal(TurnStatus::committed), T::done);
    EXPECT_EQ(terminal(TurnStatus::streaming), T::done);
    EXPECT_EQ(terminal(TurnStatus::failed), T::failed);
    EXPECT_EQ(rawValue(T::stopped), "stopped");
    EXPECT_EQ(fromRawValue<T>("failed"), T::failed);
    EXPECT_EQ(fromRawValue<T>("Failed"), std::nullopt);
}

TEST(SessionTranscriptMerger, LongSessionIdsAreShortenedInTheLog) {
    Fixture f;
    apply(Frame{"session-0123456789", "r", T::done}, std::nullopt, f.buckets, f.ids, f.sink);
    EXPECT_EQ(f.sink->events().at(0).fields.at("sessionId"), QString::fromUtf8("sessio…"));
    EXPECT_EQ(f.buckets.count("session-0123456789"), 1u);
}
