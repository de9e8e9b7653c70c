#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include <QDir>

#include "Credentials/QexCredentialStore.h"
#include "Logging/InMemoryLogSink.h"
#include "Protocol/MirelErrorCode.h"
#include "TempDir.h"

using namespace mirel;
using mirel::testing::readFile;
using mirel::testing::writeFile;

namespace {

mode_t modeOf(const QString& p) {
    struct stat st {};
    if (::stat(p.toLocal8Bit().constData(), &st) != 0) {
        return 0;
    }
    return st.st_mode & 07777;
}

class FixedClock final : public SyncClock {
public:
    TimePoint now() const override { return TimePoint(std::chrono::seconds(1700000000)); }
    void sleepFor(std::chrono::nanoseconds, std::stop_token) override {}
};

struct Fixture {
    mirel::testing::TempHome home;
    QString url = QexCredentialStore::defaultURL();
    std::shared_ptr<InMemoryLogSink> sink = std::make_shared<InMemoryLogSink>();
    QexCredentialStore store{url, QexCredentialStore::defaultKeyName(), sink};

    std::string file() const { return url.toStdString(); }
    void put(const std::string& text) const { writeFile(file(), text); }
};

void expectNoEventHolds(const InMemoryLogSink& sink, const QString& secret) {
    for (const auto& e : sink.events()) {
        for (const auto& [k, v] : e.fields) {
            EXPECT_FALSE(v.contains(secret)) << k.toStdString();
        }
        EXPECT_FALSE(e.event.contains(secret));
    }
}

} // namespace

TEST(QexCredentialStore, FirstSaveWritesExactFileOwnerOnly) {
    const mode_t old = ::umask(022);
    Fixture f;
    EXPECT_EQ(f.url, QDir::homePath() + "/.qex/.credentials.yaml");
    EXPECT_EQ(f.store.status(), CredentialStatus{});
    EXPECT_FALSE(f.store.readValue().has_value());
    f.store.save(" \tsk-live-0123456789abcdef \n");
    ::umask(old);
    EXPECT_EQ(readFile(f.file()), "refs:\n  TARNWELL_API_KEY: \"sk-live-0123456789abcdef\"\n");
    EXPECT_EQ(modeOf(f.url), 0600u);
    EXPECT_EQ(modeOf(QDir::homePath() + "/.qex"), 0700u);
    EXPECT_EQ(f.store.status(), (CredentialStatus{true, QStringLiteral("...cdef")}));

    QexCredentialStore other(f.url, QexCredentialStore::defaultKeyName(), nullptr);
    EXPECT_EQ(other.readValue(), std::optional<QString>("sk-live-0123456789abcdef"));

    auto events = f.sink->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, "INFO");
    EXPECT_EQ(events[0].module, "credentials");
    EXPECT_EQ(events[0].event, "saved");
    EXPECT_EQ(events[0].fields, (LogFields{{"configured", "true"}, {"reason", "ok"}}));
    expectNoEventHolds(*f.sink, "0123456789");
}

TEST(QexCredentialStore, MaskedPreviewShowsAtMostTheLastFour) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"a", "…"},
        {"1234567", "…"},
        {"12345678", "...5678"},
        {"sk-ant-api03-SECRETSECRET-wxyz", "...wxyz"},
        // Characters, not code units: flags are one character each.
        {"abcdefg🇨🇳🇯🇵🇺🇸🇩🇪", "...🇨🇳🇯🇵🇺🇸🇩🇪"},
        {"一二三四五六七八", "...五六七八"},
    };
    for (const auto& [key, preview] : cases) {
        EXPECT_EQ(QexCredentialStore::maskedPreview(key), preview) << key.toStdString();
        if (key.size() > 7) {
            EXPECT_FALSE(preview.contains(key.left(3))) << key.toStdString();
        }
    }
}

TEST(QexCredentialStore, ParsesRefsBlocks) {
    struct Case {
        const char* text;
        std::vector<CredentialEntry> entries;
    };
    const std::vector<Case> cases = {
        {"refs:\n  A: plain\n  B: 'single'\n  C: \"double\"\n",
         {{"A", "plain"}, {"B", "single"}, {"C", "double"}}},
        {"refs:\n  A: value # note\n", {{"A", "value # note"}}},
        {"refs:\n  A: #comment\n  B: ok\n", {{"B", "ok"}}},
        {"refs:\n  A: \"\"\n", {{"A", ""}}},
        {"refs:\n  A:\n  : x\n  B: y\n", {{"B", "y"}}},
        {"refs:\n  no colon here\n  A: 1\n", {{"A", "1"}}},
        {"refs:\n  A: 1\nother:\n  B: 2\n", {{"A", "1"}}},
        {"refs: # keys\n\n  # a comment\n\tA:\t 1 \n", {{"A", "1"}}},
        {"top: 1\n  X: 0\nrefs:\n  A: 1\nnext: 2\nrefs:\n  B: 2\n", {{"A", "1"}, {"B", "2"}}},
        {"refs:\n  A: \"back\\\\slash and \\\"quote\\\" \\n kept\"\n",
         {{"A", "back\\slash and \"quote\" \\n kept"}}},
        {"refs:\n  A: 'it''s'\n", {{"A", "it''s"}}},
        {"refs:\n  # A: commented out\n  #B: too\n", {}},
        {"refs:\n  A: a:b:c\n", {{"A", "a:b:c"}}},
        {"  A: 1\nrefsx:\n  B: 2\n", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QexCredentialStore::parseRefs(QString::fromUtf8(c.text)), c.entries) << c.text;
    }
}

TEST(QexCredentialStore, EmptyQuotedValueIsNotConfigured) {
    Fixture f;
    f.put("refs:\n  TARNWELL_API_KEY: \"\"\n  TARNWELL_API_KEY: later\n");
    EXPECT_EQ(f.store.status(), CredentialStatus{});
    EXPECT_FALSE(f.store.readValue().has_value());
}

TEST(QexCredentialStore, SaveAndClearKeepForeignLines) {
    Fixture f;
    const std::string head = "# managed by the runtime\nversion: 2\n\n";
    const std::string tail = "\nprofiles:\n  default: fast   # trailing note\n";
    f.put(head +
          "refs: # provider keys\n  OTHER_KEY: 'o-123'   \n  # commented: out\n  TARNWELL_API_KEY: old\n" +
          "  TARNWELL_API_KEY: second\n" + tail);

    f.store.save("new-key-123456");
    EXPECT_EQ(readFile(f.file()),
              head + "refs: # provider keys\n  OTHER_KEY: 'o-123'   \n  # commented: out\n" +
                  "  TARNWELL_API_KEY: \"new-key-123456\"\n  TARNWELL_API_KEY: second\n" + tail);
    EXPECT_EQ(f.store.readValue(), std::optional<QString>("new-key-123456"));

    f.store.clear();
    EXPECT_EQ(readFile(f.file()),
              head + "refs: # provider keys\n  OTHER_KEY: 'o-123'   \n  # commented: out\n" + tail);
    EXPECT_FALSE(f.store.readValue().has_value());
    QexCredentialStore other(f.url, "OTHER_KEY", nullptr);
    EXPECT_EQ(other.readValue(), std::optional<QString>("o-123"));

    // A new entry goes right after the block's last entry, before the rest.
    f.store.save("k2");
    EXPECT_EQ(readFile(f.file()), head + "refs: # provider keys\n  OTHER_KEY: 'o-123'   \n" +
                                      "  TARNWELL_API_KEY: \"k2\"\n  # commented: out\n" + tail);
    auto events = f.sink->events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].event, "cleared");
    EXPECT_EQ(events[1].fields, (LogFields{{"configured", "false"}, {"reason", "ok"}}));
}

TEST(QexCredentialStore, SaveAddsABlockWhereThereIsNone) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"other: 1", "other: 1\nrefs:\n  TARNWELL_API_KEY: \"k\"\n"},
        {"refs:\n", "refs:\n  TARNWELL_API_KEY: \"k\"\n"},
        {"refs:\nnext:\n  a: 1\n", "refs:\n  TARNWELL_API_KEY: \"k\"\nnext:\n  a: 1\n"},
        {"", "refs:\n  TARNWELL_API_KEY: \"k\"\n"},
    };
    for (const auto& [before, after] : cases) {
        Fixture f;
        f.put(before);
        f.store.save("k");
        EXPECT_EQ(readFile(f.file()), after) << before;
    }
}

TEST(QexCredentialStore, EscapedCharactersReadBack) {
    Fixture f;
    const QString key = QStringLiteral("a\\b\"c");
    f.store.save(key);
    EXPECT_EQ(readFile(f.file()), "refs:\n  TARNWELL_API_KEY: \"a\\\\b\\\"c\"\n");
    EXPECT_EQ(f.store.readValue(), std::optional<QString>(key));
}

TEST(QexCredentialStore, RejectedKeysLeaveTheFileAlone) {
    struct Case {
        QString key;
        const char* reason;
    };
    for (const auto& c : std::vector<Case>{{"", "empty_key"},
                                           {" \n\t\u3000", "empty_key"},
                                           {"abc\ndef", "invalid_key"},
                                           {"abc\u2028def", "invalid_key"}}) {
        Fixture f;
        try {
            f.store.save(c.key);
            ADD_FAILURE() << "no error";
        } catch (const MirelError& e) {
            EXPECT_EQ(e.code(), MirelErrorCode::invalidParams);
        }
        EXPECT_FALSE(QFileInfo::exists(f.url));
        auto events = f.sink->events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].level, "WARN");
        EXPECT_EQ(events[0].event, "saved");
        EXPECT_EQ(events[0].fields, (LogFields{{"configured", "false"}, {"reason", c.reason}}));
    }
}

TEST(QexCredentialStore, UnreadableFile) {
    for (bool folder : {false, true}) {
        Fixture f;
        if (folder) {
            QDir().mkpath(f.url);
        } else {
            f.put("refs:\n  TARNWELL_API_KEY: \xff\xfe\n");
        }
        EXPECT_EQ(f.store.status(), CredentialStatus{});
        auto events = f.sink->events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].level, "WARN");
        EXPECT_EQ(events[0].event, "read_failed");
        EXPECT_EQ(events[0].fields, (LogFields{{"configured", "false"}, {"reason", "unreadable"}}));
        EXPECT_FALSE(f.store.readValue().has_value());
        EXPECT_THROW(f.store.save("k"), std::runtime_error);
        EXPECT_THROW(f.store.clear(), std::runtime_error);
        if (!folder) {
            EXPECT_EQ(readFile(f.file()), "refs:\n  TARNWELL_API_KEY: \xff\xfe\n");
        }
        EXPECT_EQ(f.sink->events().size(), 1u); // failed saves are not logged
    }
}

TEST(QexCredentialStore, ClearWithoutFileWritesHeaderOnly) {
    Fixture f;
    f.store.clear();
    EXPECT_EQ(readFile(f.file()), "refs:\n");
    EXPECT_EQ(modeOf(f.url), 0600u);
}

TEST(QexCredentialStore, ClockStampsEvents) {
    Fixture f;
    QexCredentialStore store(f.url, "K", f.sink, std::make_shared<FixedClock>());
    store.clear();
    EXPECT_EQ(f.sink->events().at(0).ts, "2023-11-14T22:13:20Z");
}

TEST(QexCredentialStore, ConcurrentWritersOfDifferentEntriesKeepBoth) {
    Fixture f;
    constexpr int kRounds = 40;
    auto writer = [&](QString name) {
        QexCredentialStore s(f.url, name, nullptr);
        for (int i = 0; i < kRounds; ++i) {
            s.save(name + "-value-" + QString::number(i));
        }
    };
    std::thread a(writer, QStringLiteral("A_KEY"));
    std::thread b(writer, QStringLiteral("B_KEY"));
    a.join();
    b.join();
    auto entries = QexCredentialStore::parseRefs(QString::fromStdString(readFile(f.file())));
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& e : entries) {
        EXPECT_EQ(e.value, e.name + "-value-" + QString::number(kRounds - 1));
    }
}

// The balance lookup's reader: its first TARNWELL_API_KEY line decides, and
// it differs from the store's parser where the two are told apart.
TEST(QexCredentialStore, TarnwellKeyScanner) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<QString> key;
    };
    const Case cases[] = {
        {"double quoted", "refs:\n  TARNWELL_API_KEY: \"sk-1\"\n", QString("sk-1")},
        {"single quoted", "refs:\n  TARNWELL_API_KEY: 'sk-2'\n", QString("sk-2")},
        {"bare", "refs: # keys\n\n  # note\n\tTARNWELL_API_KEY:sk-3  \n", QString("sk-3")},
        {"one quote character", "refs:\n  TARNWELL_API_KEY: \"\n", QString("\"")},
        {"escapes are not undone", "refs:\n  TARNWELL_API_KEY: \"a\\\\b\"\n", QString("a\\\\b")},
        {"value starting with #", "refs:\n  TARNWELL_API_KEY: #x\n", QString("#x")},
        {"space before the colon", "refs:\n  TARNWELL_API_KEY : sk\n", std::nullopt},
        {"first line decides even when empty", "refs:\n  TARNWELL_API_KEY: \"\"\n  TARNWELL_API_KEY: b\n",
         std::nullopt},
        {"top level line", "TARNWELL_API_KEY: sk\nrefs:\n", std::nullopt},
        {"block ended by a top level key", "refs:\nother: 1\n  TARNWELL_API_KEY: sk\n", std::nullopt},
        {"other entries first", "refs:\n  OPENAI_API_KEY: o\n  TARNWELL_API_KEY: t\n", QString("t")},
        {"no file content", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QexCredentialStore::scanTarnwellApiKey(QString::fromUtf8(c.text)), c.key);
    }
}
