#include <gtest/gtest.h>

#include <thread>

#include "Logging/InMemoryLogSink.h"
#include "Logging/LogRedactor.h"

using namespace mirel;

TEST(LogRedactor, TableOfKeysAndValues) {
    struct Case {
        QString key, value, expected;
    } cases[] = {
        {"Authorization", "Bearer abc", "[REDACTED len=10]"},
        {"APIKEY", QString(40, 'x'), "[REDACTED len=40]"},
        {"password", "", "[REDACTED len=0]"},
        {"text", QStringLiteral("你好世界"), "[REDACTED len=4]"},
        {"text", QStringLiteral("👍🏽e\u0301"), "[REDACTED len=2]"},
        {"x-api-key", "plain", "plain"},
        {"apiKeyHint", "sk-abcdefgh12", "[REDACTED]"},
        {"sessionId", "abcdef", "abcdef"},
        {"SESSIONID", "abcdefg", QStringLiteral("abcdef\u2026")},
        {"botId", QStringLiteral("👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽"),
         QStringLiteral("👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽\u2026")},
        {"mySessionId", "abcdefghij", "abcdefghij"},
        {"turnId", "Bearer abcdefghij", QStringLiteral("Bearer\u2026")},
        {"note", "x Bearer tok.en-1 y", "x [REDACTED] y"},
        {"note", "bearer tok", "bearer tok"},
        {"note", "key sk-short", "key sk-short"},
        {"note", "ghp_0123456789abcdefXYZ and more", "[REDACTED] and more"},
        {"token", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "[REDACTED len=45]"},
        {"body", "a\r\nb", "[REDACTED len=3]"},
        {"secret", QStringLiteral("e\u0301\u00e9"), "[REDACTED len=2]"},
        {QStringLiteral("api\u212Aey"), "v", "[REDACTED len=1]"},
        {QStringLiteral("sessi\u00f6nId"), "abcdefghij", "abcdefghij"},
        {"callId", "ab\r\ncdefg", QStringLiteral("ab\r\ncde\u2026")},
        {"groupId", QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"),
         QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301")},
        {"note", "sk-abcdefgh and Bearer x and ghp_0123456789abcdef",
         "[REDACTED] and [REDACTED] and [REDACTED]"},
        {"note", "Bearer\t\tabc.def", "[REDACTED]"},
    };
    for (const auto& c : cases) {
        auto out = LogRedactor::sanitize({{c.key, c.value}});
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out.begin()->first, c.key);
        EXPECT_EQ(out.begin()->second, c.expected) << c.key.toStdString() << " " << c.value.toStdString();
    }
    EXPECT_TRUE(LogRedactor::sanitize({}).empty());
}

TEST(InMemoryLogSink, KeepsEveryRecordFromManyThreads) {
    InMemoryLogSink sink;
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&, i] { sink.emit(LogEvent{"", "INFO", "t", QString::number(i), {}}); });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(sink.events().size(), 3u);
}
