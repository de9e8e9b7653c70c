#include <gtest/gtest.h>

#include <random>
#include <thread>

#include <QTextBoundaryFinder>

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

namespace {

qsizetype finderGraphemeCount(const QString& s) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

} // namespace

// Text of characters that stand alone is counted without the boundary
// finder, the rest by it: mixed in any way, the count must agree with the
// finder over the whole text.
TEST(TextRules, GraphemeCountAgreesWithTheBoundaryFinder) {
    const QString pieces[] = {
        QStringLiteral("a"),
        QStringLiteral("\r\n"),
        QStringLiteral("\r"),
        QStringLiteral("\n"),
        QStringLiteral("\t\u0085\u00A9\u00AE\u00FF\u02FF"),
        QStringLiteral("\u4E2D\u6587\u3002\u3000\u3029\uFF0C\uFF5E\u3041\u30FA "),
        QString(40, QChar(u'x')),
        QStringLiteral("\u0301"),       // a mark after whatever comes before it
        QStringLiteral("\u0600"),       // a prepended mark before whatever follows
        QStringLiteral("\u200D\u00A9"), // a joiner before a pictograph
        QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB"), // regional indicators
        QStringLiteral("\u1100\u1161\u11A8\uAC00"),                            // Hangul
        QStringLiteral("\u0915\u094D\u0937"),                                  // a conjunct
        QStringLiteral("\u3099\u302A\u3030\uFF9E"), // marks and a pictograph beside the plain ranges
        QString(QChar(0xD800)),                     // a lone surrogate
    };
    // Each piece alone, every pair, then long random mixes.
    std::vector<QString> texts(std::begin(pieces), std::end(pieces));
    for (const QString& a : pieces) {
        for (const QString& b : pieces) {
            texts.push_back(a + b);
        }
    }
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        QString text;
        const int count = 1 + static_cast<int>(random() % 30);
        // Half of the mixes keep to the first seven pieces, which stand alone.
        const size_t choices = round % 2 == 0 ? 7 : std::size(pieces);
        for (int i = 0; i < count; ++i) {
            text += pieces[random() % choices];
        }
        texts.push_back(text);
    }
    for (const QString& text : texts) {
        ASSERT_EQ(text::graphemeCount(text), finderGraphemeCount(text)) << text.toStdString();
    }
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
