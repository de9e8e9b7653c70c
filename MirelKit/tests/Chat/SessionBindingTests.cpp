#include <gtest/gtest.h>

#include "Chat/SessionBinding.h"
#include "Logging/InMemoryLogSink.h"

using namespace mirel;

TEST(BotSessionMap, BindKeepsOneSessionPerBotAndOneBotPerSession) {
    BotSessionMap m;
    m.bind("b1", "s1");
    m.bind("b1", "s2");
    EXPECT_EQ(m.sessionId("b1"), QString("s2"));
    EXPECT_EQ(m.botId("s2"), QString("b1"));
    EXPECT_EQ(m.botId("s1"), std::nullopt);

    m.bind("b2", "s2");
    EXPECT_EQ(m.botId("s2"), QString("b2"));
    EXPECT_EQ(m.sessionId("b1"), std::nullopt);

    const BotSessionMap before = m;
    m.bind("b2", "s2");
    EXPECT_EQ(m, before) << "binding a bound pair again changes nothing";
}

TEST(BotSessionMap, IdsAreTrimmedAndBlankOnesIgnored) {
    BotSessionMap m;
    m.bind("  b1  ", "s1\n");
    EXPECT_EQ(m.sessionId("b1"), QString("s1"));
    EXPECT_EQ(m.sessionId("  b1  "), std::nullopt) << "lookups do not trim";
    const BotSessionMap before = m;
    m.bind("b1", "");
    m.bind(" \t", "s9");
    EXPECT_EQ(m, before);
}

TEST(BotSessionMap, ApplyBindsOnlyRowsWithASession) {
    BotSessionMap m;
    m.bind("b1", "old");
    m.apply({{"b1", std::nullopt}, {"b2", QString("   ")}, {"b3", QString("s3")}});
    EXPECT_EQ(m.sessionId("b1"), QString("old")) << "a row without a session never unbinds";
    EXPECT_EQ(m.sessionId("b2"), std::nullopt);
    EXPECT_EQ(m.sessionId("b3"), QString("s3"));

    BotSessionMap later;
    later.apply({{"b1", QString("s1")}, {"b2", QString("s1")}});
    EXPECT_EQ(later.botId("s1"), QString("b2"));
    EXPECT_EQ(later.sessionId("b1"), std::nullopt);
}

TEST(RosterBotSessionRow, AnAbsentSessionDiffersFromAnEmptyOne) {
    EXPECT_NE(RosterBotSessionRow("b", std::nullopt), RosterBotSessionRow("b", QString("")));
    EXPECT_EQ(RosterBotSessionRow("b", QString("s")), RosterBotSessionRow("b", QString("s")));
}

TEST(SessionBindingCoordinator, TurnSessionsAndTranscriptKeys) {
    auto sink = std::make_shared<InMemoryLogSink>();
    SessionBindingCoordinator c(sink);
    EXPECT_EQ(c.sessionIdForTurn("b9"), "");
    EXPECT_TRUE(sink->events().empty());

    EXPECT_EQ(c.transcriptStorageKey("b9-long-bot-id"), "b9-long-bot-id");
    ASSERT_EQ(sink->events().size(), 1u);
    const auto e = sink->events()[0];
    EXPECT_EQ(e.level, "WARN");
    EXPECT_EQ(e.module, "ui.session");
    EXPECT_EQ(e.event, "transcript_key_bot_fallback");
    EXPECT_EQ(e.fields, (LogFields{{"botId", "b9-long-bot-id"}})) << "the whole bot id, not shortened";

    c.mergeRosterListedSessions({{"b9-long-bot-id", QString(" s1 ")}});
    c.bind("b2", "s2");
    EXPECT_EQ(c.sessionIdForTurn("b9-long-bot-id"), "s1");
    EXPECT_EQ(c.transcriptStorageKey("b2"), "s2");
    EXPECT_EQ(sink->events().size(), 1u);
}

// Every roster read lists the same pairs again; the listing still wins over
// whatever was bound or unbound since the last time it was merged.
TEST(SessionBindingCoordinator, ARepeatedListingStillWinsOverLaterChanges) {
    SessionBindingCoordinator c(std::make_shared<InMemoryLogSink>());
    const std::vector<RosterBotSessionRow> listing{{"b1", QString("s1")}, {"b2", QString("s2")}};
    c.mergeRosterListedSessions(listing);
    c.mergeRosterListedSessions(listing);
    EXPECT_EQ(c.sessionIdForTurn("b1"), "s1");

    c.bind("b1", "s9");
    c.unbind("b2");
    EXPECT_EQ(c.sessionIdForTurn("b1"), "s9");
    c.mergeRosterListedSessions(listing);
    EXPECT_EQ(c.sessionIdForTurn("b1"), "s1");
    EXPECT_EQ(c.sessionIdForTurn("b2"), "s2");
    EXPECT_FALSE(c.snapshot().botId("s9").has_value());

    c.unbind("b2");
    c.mergeRosterListedSessions(listing);
    EXPECT_EQ(c.sessionIdForTurn("b2"), "s2");
}
