#include <gtest/gtest.h>

#include <thread>

#include "Seams/Channel.h"
#include "Seams/SyncClock.h"
#include "Seams/TextRules.h"

using namespace mirel;

TEST(Channel, DeliversInOrderThenEndsAfterClose) {
    Channel<int> ch;
    std::thread producer([&] {
        for (int i = 0; i < 100; ++i) {
            ch.send(i);
        }
        ch.close();
    });
    int expected = 0;
    while (auto v = ch.next()) {
        EXPECT_EQ(*v, expected++);
    }
    producer.join();
    EXPECT_EQ(expected, 100);
    EXPECT_FALSE(ch.send(1));
}

TEST(Channel, StopTokenWakesABlockedReader) {
    Channel<int> ch;
    std::stop_source src;
    std::thread t([&] { EXPECT_FALSE(ch.next(src.get_token()).has_value()); });
    src.request_stop();
    t.join();
}

TEST(SyncClock, SleepIsCancellable) {
    SystemSyncClock clock;
    std::stop_source src;
    std::thread t([&] { EXPECT_THROW(clock.sleepFor(std::chrono::seconds(30), src.get_token()), CancelledError); });
    src.request_stop();
    t.join();
    EXPECT_NO_THROW(clock.sleepFor(std::chrono::milliseconds(1)));
}

TEST(TextRules, TrimsUnicodeWhiteSpaceAndCountsGraphemes) {
    EXPECT_EQ(text::trimmedWhitespaceAndNewlines(QStringLiteral("\u3000\n a b \u2028\u00A0")), QStringLiteral("a b"));
    EXPECT_TRUE(text::isBlank(QStringLiteral(" \t\r\n\u0085")));
    EXPECT_EQ(text::graphemeCount(QStringLiteral("e\u0301👍🏽中")), 3);
    EXPECT_EQ(text::graphemePrefix(QStringLiteral("e\u0301👍🏽中"), 2), QStringLiteral("e\u0301👍🏽"));
    EXPECT_EQ(text::graphemeCount(QString()), 0);
}

TEST(TextRules, GraphemeBoundariesAndClusterClasses) {
    const QString s = QString::fromUtf8("a\r\n👨‍👩‍👧e\u0301");
    const auto b = text::graphemeBoundaries(s);
    ASSERT_EQ(b.size(), 5u); // "a", "\r\n", the family, "é"
    EXPECT_EQ(b.front(), 0);
    EXPECT_EQ(b.back(), s.size());
    EXPECT_TRUE(text::isWhitespaceCluster(QStringView(s).mid(b[1], b[2] - b[1])));
    EXPECT_TRUE(text::isLineBreakCluster(QStringView(s).mid(b[1], b[2] - b[1])));
    EXPECT_EQ(text::firstScalar(QStringView(s).mid(b[2], b[3] - b[2])), U'\U0001F468');
    EXPECT_EQ(text::graphemeBoundaries(QString()), std::vector<qsizetype>{0});
    EXPECT_TRUE(text::isWhitespaceCluster(u"\u3000"));
    EXPECT_FALSE(text::isLineBreakCluster(u"\u3000"));
    EXPECT_FALSE(text::isWhitespaceCluster(u""));
}
