// The exchanges an agent turn sends before the user's text, as kept
// between turns.
#include <gtest/gtest.h>

#include <string>

#include "qex_base/agent_context.h"

using namespace mirel_server::qex_base;

TEST(SessionHistories, AnExchangeNoBudgetCanSendKeepsItsPlaceButNotItsText) {
    SessionHistories h;
    h.append("s", "hello", "hi");
    const std::string huge(4 * 1024 * 1024, 'r');
    for (int i = 0; i < 8; ++i)
        h.append("big" + std::to_string(i), "q", huge);
    h.append("s", "q", huge);
    // The large replies cost nothing, and they still hide what came before.
    EXPECT_LT(h.text_bytes(), 1024u);
    EXPECT_TRUE(h.recent("s", kHistoryBudgetChars).empty());
    h.append("s", "next", "answer");
    auto recent = h.recent("s", kHistoryBudgetChars);
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0].content, "next");
    EXPECT_EQ(recent[1].content, "answer");
    // An exchange that fits is kept whole.
    const std::string fits(kHistoryBudgetChars / 2, 'f');
    h.append("t", "q", fits);
    ASSERT_EQ(h.recent("t", kHistoryBudgetChars).size(), 2u);
    EXPECT_EQ(h.recent("t", kHistoryBudgetChars)[1].content, fits);
}
