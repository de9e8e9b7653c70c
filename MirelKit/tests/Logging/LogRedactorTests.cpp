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

// Keys in every letter case and their near misses, and values holding a
// secret or a character that counts apart at each offset of a long value.
TEST(LogRedactor, KeysInAnyCaseAndSecretsAtAnyOffset) {
    const QString secretValue = "sk-abcdefgh1";
    struct KeyCase {
        QString key;
        QString expected;
    } keys[] = {
        {"PIN", "[REDACTED len=12]"},
        {"Pin", "[REDACTED len=12]"},
        {"ACCUMULATEDTEXT", "[REDACTED len=12]"},
        {"AccumulatedText", "[REDACTED len=12]"},
        {"Api_Key", "[REDACTED len=12]"},
        {"COOKIE", "[REDACTED len=12]"},
        {"Content", "[REDACTED len=12]"},
        {"ToKeN", "[REDACTED len=12]"},
        {"pROMPT", "[REDACTED len=12]"},
        {"SeCrEt", "[REDACTED len=12]"},
        {"BODY", "[REDACTED len=12]"},
        {"PassWord", "[REDACTED len=12]"},
        {"AUTHORIZATION", "[REDACTED len=12]"},
        {QStringLiteral("to\u212Aen"), "[REDACTED len=12]"},
        {"RPCID", QStringLiteral("sk-abc\u2026")},
        {"BotId", QStringLiteral("sk-abc\u2026")},
        {"TURNID", QStringLiteral("sk-abc\u2026")},
        {"CallID", QStringLiteral("sk-abc\u2026")},
        {"GroupId", QStringLiteral("sk-abc\u2026")},
        {"sessionID", QStringLiteral("sk-abc\u2026")},
        {"pi", "[REDACTED]"},
        {"pins", "[REDACTED]"},
        {"tokens", "[REDACTED]"},
        {"api-key", "[REDACTED]"},
        {"apikey ", "[REDACTED]"},
        {"accumulatedtexts", "[REDACTED]"},
        {"sessionid_", "[REDACTED]"},
        {"_botid", "[REDACTED]"},
        {QString("pin") + QChar(0), "[REDACTED]"},
        {"", "[REDACTED]"},
        {QString(40, 'a'), "[REDACTED]"},
        {QStringLiteral("t\u00f6ken"), "[REDACTED]"},
        {QStringLiteral("\u0422\u041e\u041a\u0415\u041d"), "[REDACTED]"},
    };
    for (const auto& c : keys) {
        auto out = LogRedactor::sanitize({{c.key, secretValue}});
        EXPECT_EQ(out.at(c.key), c.expected) << c.key.toStdString();
    }

    struct ValueCase {
        QString inner, expected;
    } values[] = {
        {"sk-abcdefgh", "[REDACTED]"},
        {"Bearer tok", "[REDACTED]"},
        {"ghp_0123456789abcdef", "[REDACTED]"},
        {"sK-abcdefgh", "sK-abcdefgh"},
        {"s k-abcdefgh", "s k-abcdefgh"},
        {"bearer tok", "bearer tok"},
        {"Bearertok", "Bearertok"},
        {"ghp-0123456789abcdef", "ghp-0123456789abcdef"},
        {"ghp_0123456789abcde", "ghp_0123456789abcde"},
    };
    for (const auto& c : values) {
        for (int before = 0; before <= 17; ++before) {
            for (int after : {0, 1, 2, 7, 9}) {
                const QString pre(before, 'x');
                const QString post = after == 0 ? QString() : " " + QString(after - 1, 'y');
                auto out = LogRedactor::sanitize({{"note", pre + c.inner + post}});
                EXPECT_EQ(out.at("note"), pre + c.expected + post) << c.inner.toStdString() << " " << before;
            }
        }
    }
    const struct {
        QString value, expected;
    } plain[] = {
        {"Bearer ", "Bearer "},
        {"Bearer x", "[REDACTED]"},
        {"sss BBB ggg ghp sk Bear", "sss BBB ggg ghp sk Bear"},
        {"ss sk-abcdefgh", "ss [REDACTED]"},
        {"gBg Bearer x", "gBg [REDACTED]"},
        {QStringLiteral("\u043a\u043b\u044e\u0447 sk-abcdefgh1 \u043a\u043b\u044e\u0447"),
         QStringLiteral("\u043a\u043b\u044e\u0447 [REDACTED] \u043a\u043b\u044e\u0447")},
        {QStringLiteral("\u00e9Bearer \u00e9"), QStringLiteral("\u00e9Bearer \u00e9")},
    };
    for (const auto& c : plain) {
        EXPECT_EQ(LogRedactor::sanitize({{"note", c.value}}).at("note"), c.expected) << c.value.toStdString();
    }

    // One character made of two units, placed at each offset of the value.
    for (const QString& pair : {QStringLiteral("e\u0301"), QStringLiteral("\r\n")}) {
        for (int before = 0; before <= 17; ++before) {
            const QString value = QString(before, 'a') + pair + "aaa";
            EXPECT_EQ(LogRedactor::sanitize({{"secret", value}}).at("secret"),
                      QStringLiteral("[REDACTED len=%1]").arg(before + 4))
                << before;
        }
    }
    EXPECT_EQ(LogRedactor::sanitize({{"text", QString(12345, 'z')}}).at("text"), "[REDACTED len=12345]");

    const struct {
        QString value, expected;
    } ids[] = {
        {"abcdefgh", QStringLiteral("abcdef\u2026")},
        {QStringLiteral("abcdefg\u0301"), QStringLiteral("abcdef\u2026")},
        {QStringLiteral("abcdef\u0301g"), QStringLiteral("abcdef\u0301\u2026")},
        {QStringLiteral("abcdef\u0301"), QStringLiteral("abcdef\u0301")},
        {"abcde\r\nfg", QStringLiteral("abcde\r\n\u2026")},
        {QStringLiteral("a\u0301bcdefg"), QStringLiteral("a\u0301bcdef\u2026")},
        {"abc\r\n", "abc\r\n"},
    };
    for (const auto& c : ids) {
        EXPECT_EQ(LogRedactor::sanitize({{"callId", c.value}}).at("callId"), c.expected)
            << c.value.toStdString();
    }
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
