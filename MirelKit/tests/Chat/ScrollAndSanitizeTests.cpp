#include <gtest/gtest.h>

#include <cmath>

#include "Chat/ChatMarkdownSanitize.h"
#include "Chat/ScrollFollowState.h"

using namespace mirel;

TEST(ScrollFollowState, ThresholdPinsAndUnpins) {
    ScrollFollowState s(true, 0, 40);
    EXPECT_FALSE(s.showsJumpButton());
    s.updateScrollOffset(40.5);
    EXPECT_FALSE(s.isPinnedToBottom);
    EXPECT_TRUE(s.showsJumpButton());
    EXPECT_FALSE(s.receiveIncomingMessages(2));
    s.updateScrollOffset(41);
    EXPECT_EQ(s.unreadCount, 2); // still away: the count stays
    s.updateScrollOffset(40);
    EXPECT_TRUE(s.isPinnedToBottom);
    EXPECT_EQ(s.unreadCount, 0);
    s.updateScrollOffset(std::nan(""));
    EXPECT_FALSE(s.isPinnedToBottom);
    s.updateScrollOffset(-10); // overscroll past the bottom counts as at it
    EXPECT_TRUE(s.isPinnedToBottom);
}

TEST(ScrollFollowState, UnreadCounting) {
    ScrollFollowState s(false, 0, 40);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(s.receiveIncomingMessages(2));
    }
    EXPECT_EQ(s.unreadCount, 6);
    EXPECT_FALSE(s.receiveIncomingMessages(-5));
    EXPECT_EQ(s.unreadCount, 6);
    s.jumpToBottom();
    EXPECT_EQ(s, ScrollFollowState(true, 0, 40));
    EXPECT_TRUE(s.receiveIncomingMessages(3));
    EXPECT_EQ(s.unreadCount, 0);

    ScrollFollowState t(false, 5, 40);
    t.switchConversation();
    EXPECT_EQ(t, ScrollFollowState(true, 0, 40));
    EXPECT_EQ(ScrollFollowState(false, -3, 40).unreadCount, 0);
    ScrollFollowState big(false, 2147483000, 40);
    big.receiveIncomingMessages(100000);
    EXPECT_EQ(big.unreadCount, 2147483647);
    EXPECT_NE(ScrollFollowState(true, 0, 40), ScrollFollowState(true, 0, 41));
}

TEST(ChatMarkdownSanitize, ForDisplayTable) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"Hi<MIREL-MEMORY-RESIDENT scope=\"bot\">\nsecret\nlines\n</MIREL-MEMORY-RESIDENT> there",
         "Hi there"},
        {"a<mirel-memory-recall>x</mirel-memory-recall>b<mirel-memory-recall q=1>y</mirel-memory-recall>c",
         "abc"},
        {"<mirel-memory-deltas>keep</mirel-memory-deltas>",
         "<mirel-memory-deltas>keep</mirel-memory-deltas>"},
        {"<mirel-memory-delta:x>gone</mirel-memory-delta>", ""},
        {"<mirel-memory-delta>only opening", "<mirel-memory-delta>only opening"},
        {"<mirel-memory-resident>block</mirel-memory-resident>", ""},
        {"Para one.\n\n<mirel-memory-recall>\nr\n</mirel-memory-recall>\n\nPara two.\n",
         "Para one.\n\nPara two."},
        {"a\n\n\n\n\nb", "a\n\nb"},
        {"a\n \n\nb", "a\n \n\nb"},
        {"a\r\n\r\n\r\nb", "a\r\n\r\n\r\nb"},
        {"<mirel-memory-delta>1</mirel-memory-delta><mirel-memory-delta>2</mirel-memory-delta>x", "x"},
        {"<mirel-memory-recall>a</mirel-memory-recall >b</mirel-memory-recall>c", "c"},
        {"  \n  ", ""},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(ChatMarkdownSanitize::forDisplay(in), out) << in.toStdString();
    }
}

TEST(ChatMarkdownSanitize, HugeTextWithAnUnclosedTag) {
    QString text = "<mirel-memory-recall>";
    text += QString(500000, QChar('x'));
    EXPECT_EQ(ChatMarkdownSanitize::forDisplay(text).size(), text.size());
}
