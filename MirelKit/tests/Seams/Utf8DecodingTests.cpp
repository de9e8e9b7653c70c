#include <gtest/gtest.h>

#include "Seams/TextRules.h"

using mirel::text::decodeUtf8Strict;

TEST(Utf8Decoding, StrictDecode) {
    EXPECT_EQ(decodeUtf8Strict(QByteArray()), std::optional<QString>(QString()));
    EXPECT_EQ(decodeUtf8Strict("refs:\n"), std::optional<QString>("refs:\n"));
    EXPECT_EQ(decodeUtf8Strict("\xe4\xbd\xa0\xf0\x9f\x87"), std::nullopt); // cut inside a character
    for (const char* bad : {"\xff", "a\xc3\x28", "\xed\xa0\x80", "\xc0\xaf"}) {
        EXPECT_FALSE(decodeUtf8Strict(bad).has_value()) << bad;
    }
    EXPECT_EQ(decodeUtf8Strict("\xe4\xbd\xa0\xe5\xa5\xbd"), std::optional<QString>(QStringLiteral("你好")));
    // A leading byte-order mark is dropped; an encoded replacement character is text.
    EXPECT_EQ(decodeUtf8Strict("\xef\xbb\xbf"
                               "a"),
              std::optional<QString>("a"));
    EXPECT_EQ(decodeUtf8Strict("a\xef\xbb\xbf"), std::optional<QString>(QString("a") + QChar(0xFEFF)));
    EXPECT_EQ(decodeUtf8Strict("\xef\xbf\xbd"), std::optional<QString>(QString(QChar(0xFFFD))));
}
