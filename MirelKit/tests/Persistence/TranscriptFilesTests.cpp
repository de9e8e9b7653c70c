#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "Persistence/UserStatePersistenceStore.h"
#include "StoreTestSupport.h"
#include "TempDir.h"

using namespace mirel;
using namespace mirel::storetest;
using mirel::testing::readFile;
using mirel::testing::writeFile;

namespace {

struct Fixture {
    mirel::testing::TempHome home;
    QString base = QDir::homePath() + "/.mirel";
    std::shared_ptr<InMemoryLogSink> sink = std::make_shared<InMemoryLogSink>();
    UserStatePersistenceStore store{base, 500, sink};

    std::string dir() const { return (base + "/transcripts").toStdString(); }
    std::string file(const std::string& name) const { return dir() + "/" + name; }
    std::vector<QString> ids(const std::vector<ChatMessage>& ms) const {
        std::vector<QString> out;
        for (const auto& m : ms) {
            out.push_back(m.id);
        }
        return out;
    }
};

ChatMessage msg(const QString& id, const QString& text = "t") {
    return ChatMessage(id, ChatRole::user, ChatMessageStatus::sent, text);
}

std::vector<ChatMessage> numbered(int from, int to) {
    std::vector<ChatMessage> out;
    for (int i = from; i <= to; ++i) {
        out.push_back(msg("m" + QString::number(i), "text " + QString::number(i)));
    }
    return out;
}

std::vector<QString> idRange(int from, int to) {
    std::vector<QString> out;
    for (int i = from; i <= to; ++i) {
        out.push_back("m" + QString::number(i));
    }
    return out;
}

QString fileNameOf(const QString& path) {
    return QFileInfo(path).fileName();
}

} // namespace

TEST(TranscriptFiles, SafeFileNames) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"sess:42/a b", "sess_42_a_b"},
        {"", "default"},
        {"会话二٣½", "会话二٣½"},
        {"bot-1.x_y", "bot-1.x_y"},
        {"🇨🇳", "_"},
        {"e\u0301", "e\u0301"}, // one character, kept whole
        {"a~b", "a_b"},
        {"../up", ".._up"},
    };
    for (const auto& [key, safe] : cases) {
        EXPECT_EQ(UserStatePersistenceStore::safeFileName(key), safe) << key.toStdString();
    }
}

TEST(TranscriptFiles, KeysGetDistinctValidNames) {
    Fixture f;
    // Keys that keep their name unchanged use it as it is.
    EXPECT_EQ(f.store.transcriptURL("B0A1-77"), QString::fromStdString(f.file("B0A1-77.jsonl")));
    EXPECT_EQ(fileNameOf(f.store.transcriptURL("会话٣")), "会话٣.jsonl");
    // Keys that lose characters, or are too long, get a digest.
    const std::vector<QString> keys = {
        "sess:42/a b", "sess/42:a b",     "sess_42_a_b",     "",
        "default",     QString(300, 'a'), QString(301, 'a'), QString(120, QChar(0x4F1A))};
    std::set<QString> names;
    for (const auto& key : keys) {
        const QString name = fileNameOf(f.store.transcriptURL(key));
        EXPECT_TRUE(name.endsWith(".jsonl")) << name.toStdString();
        EXPECT_LE(name.toUtf8().size(), 255) << key.size();
        EXPECT_FALSE(name.contains('/'));
        names.insert(name);
    }
    EXPECT_EQ(names.size(), keys.size());
    EXPECT_TRUE(fileNameOf(f.store.transcriptURL("sess:42/a b")).startsWith("sess_42_a_b~"));
    EXPECT_TRUE(fileNameOf(f.store.transcriptURL("")).startsWith("default~"));
    EXPECT_FALSE(QFileInfo::exists(f.base)); // names touch no file

    // Each key keeps its own conversation.
    for (const auto& key : keys) {
        f.store.saveTranscript({msg("only", key.left(20))}, key);
    }
    for (const auto& key : keys) {
        auto loaded = f.store.loadTranscript(key);
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_EQ(loaded[0].text, key.left(20));
    }
}

TEST(TranscriptFiles, FilesUnderEarlierLossyNamesStillLoad) {
    Fixture f;
    writeFile(f.file("sess_42.jsonl"), R"({"id":"old1","role":"user","status":"sent","text":"a"})"
                                       "\n"
                                       R"({"id":"old2","role":"assistant","status":"done","text":"b"})"
                                       "\n");
    auto loaded = f.store.loadTranscriptWindow("sess:42", 1);
    ASSERT_EQ(f.ids(loaded.messages), std::vector<QString>{"old2"});
    // Saving the window goes to the key's own name and keeps the older line.
    loaded.messages.push_back(msg("new3"));
    f.store.saveTranscript(loaded.messages, "sess:42", loaded.olderLines);
    EXPECT_EQ(f.ids(f.store.loadTranscript("sess:42")), (std::vector<QString>{"old1", "old2", "new3"}));
    EXPECT_NE(f.store.transcriptURL("sess:42"), QString::fromStdString(f.file("sess_42.jsonl")));
    f.store.deleteTranscript("sess:42");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(f.file("sess_42.jsonl"))));
    EXPECT_FALSE(QFileInfo::exists(f.store.transcriptURL("sess:42")));
    EXPECT_TRUE(f.store.loadTranscript("sess:42").empty());

    // An older array file under the lossy name converts to the new name.
    writeFile(f.file("a_b.json"), R"([{"id":"x","role":"user","status":"sent","text":"a"}])");
    EXPECT_EQ(f.ids(f.store.loadTranscript("a:b")), std::vector<QString>{"x"});
    EXPECT_TRUE(QFileInfo::exists(f.store.transcriptURL("a:b")));
}

TEST(TranscriptFiles, SavedLinesAreExactCompactSortedOwnerOnly) {
    ScopedUmask umask(022);
    Fixture f;
    ChatMessage a("m1", ChatRole::user, ChatMessageStatus::sent, "hi\n\"there\"");
    ChatMessage b(
        "m2", ChatRole::assistant, ChatMessageStatus::done, "答复", QString("Bot"), QString("role"),
        QString("bash · done"), ApprovalCard{"ap", "bash", "ls", ApprovalState::approved}, std::nullopt,
        int64_t(1000), int64_t(2000),
        std::vector<ChatProgressStep>{
            {"s1", "bash", std::nullopt, ChatProgressStepStatus::inProgress, int64_t(1100), std::nullopt}},
        std::vector<ChatImageAttachment>{});
    f.store.saveTranscript({a, b}, "k1");
    EXPECT_EQ(readFile(f.file("k1.jsonl")),
              "{\"id\":\"m1\",\"role\":\"user\",\"status\":\"sent\",\"text\":\"hi\\n\\\"there\\\"\"}\n"
              "{\"attachments\":[],\"completedAtMs\":2000,\"id\":\"m2\",\"progressSteps\":[{\"id\":\"s1\","
              "\"startedAtMs\":1100,\"status\":\"in_progress\",\"title\":\"bash\"}],\"role\":\"assistant\","
              "\"senderName\":\"Bot\",\"senderRole\":\"role\",\"startedAtMs\":1000,\"status\":\"done\","
              "\"text\":\"答复\",\"toolSummary\":\"bash · done\"}\n");
    EXPECT_EQ(modeOf(f.file("k1.jsonl")), 0600u);
    EXPECT_EQ(modeOf(f.dir()), 0700u);
    EXPECT_EQ(modeOf(f.base), 0700u);

    auto loaded = f.store.loadTranscript("k1");
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0], a);
    ChatMessage noCard = b;
    noCard.approval.reset();
    EXPECT_EQ(loaded[1], noCard);
    EXPECT_TRUE(loaded[1].attachments.has_value()); // an empty list stays a list
    EXPECT_FALSE(loaded[0].senderName.has_value());
    EXPECT_TRUE(f.sink->events().empty());

    f.store.saveTranscript({}, "k1");
    EXPECT_EQ(readFile(f.file("k1.jsonl")), "");
    EXPECT_TRUE(f.store.loadTranscript("k1").empty());
    EXPECT_TRUE(f.sink->events().empty());
}

TEST(TranscriptFiles, LoadLimits) {
    Fixture f;
    UserStatePersistenceStore small(f.base, 3, f.sink);
    small.saveTranscript(numbered(1, 10), "k");
    EXPECT_EQ(f.ids(small.loadTranscript("k")), idRange(8, 10));
    EXPECT_EQ(f.ids(small.loadTranscript("k", 5)), idRange(6, 10));
    EXPECT_EQ(f.ids(small.loadTranscript("k", 0)), idRange(10, 10));
    EXPECT_EQ(f.ids(small.loadTranscript("k", -4)), idRange(10, 10));
    EXPECT_EQ(f.ids(small.loadTranscript("k", 100)), idRange(1, 10));
    EXPECT_TRUE(f.sink->events().empty());

    // A bad line inside the window is skipped and the window reaches one
    // line further back; one older than the window is not even read.
    std::string text = readFile(f.file("k.jsonl"));
    text.insert(0, "old garbage\n");
    text.insert(text.rfind("{\"id\":\"m9\""), "new garbage\n");
    writeFile(f.file("k.jsonl"), text);
    EXPECT_EQ(f.ids(small.loadTranscript("k")), idRange(8, 10));
    auto events = f.sink->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].fields, (LogFields{{"kind", "transcript_line"}, {"bytes", "11"}}));
}

TEST(TranscriptFiles, ASaveWritesExactlyTheListAfterTheHistoryNeverLoaded) {
    Fixture f;
    // A file of m1..m3, all loaded: a save of [m2, m3] (the first line was
    // retried away, or the conversation cleared down to them) leaves exactly
    // [m2, m3].
    f.store.saveTranscript(numbered(1, 3), "whole");
    auto whole = f.store.loadTranscriptWindow("whole");
    EXPECT_EQ(whole.olderLines, 0);
    f.store.saveTranscript({whole.messages[1], whole.messages[2]}, "whole", whole.olderLines);
    EXPECT_EQ(f.ids(f.store.loadTranscript("whole", 1000)), idRange(2, 3));
    f.store.saveTranscript({}, "whole", whole.olderLines);
    EXPECT_TRUE(f.store.loadTranscript("whole", 1000).empty());

    // A window of the last three lines of ten: the seven lines before it
    // were never loaded and stay; within the window the list is exact.
    UserStatePersistenceStore store(f.base, 3, f.sink);
    store.saveTranscript(numbered(1, 10), "k");
    auto window = store.loadTranscriptWindow("k"); // m8..m10
    EXPECT_EQ(f.ids(window.messages), idRange(8, 10));
    EXPECT_EQ(window.olderLines, 7);
    window.messages.erase(window.messages.begin()); // m8 retried away
    window.messages.push_back(msg("m11"));
    window.messages[0].text = "edited";
    store.saveTranscript(window.messages, "k", window.olderLines);
    auto all = store.loadTranscript("k", 1000);
    std::vector<QString> expected = idRange(1, 7);
    for (const auto& id : idRange(9, 11)) {
        expected.push_back(id);
    }
    EXPECT_EQ(f.ids(all), expected);
    EXPECT_EQ(all[7].text, "edited");
    EXPECT_EQ(all[0].text, "text 1");

    // The same count keeps holding after the window's own first line went.
    store.saveTranscript({msg("m10"), msg("m11"), msg("m12")}, "k", window.olderLines);
    expected = idRange(1, 7);
    for (const auto& id : idRange(10, 12)) {
        expected.push_back(id);
    }
    EXPECT_EQ(f.ids(store.loadTranscript("k", 1000)), expected);

    // Without a window the list replaces the file whole.
    store.saveTranscript({msg("fresh")}, "k");
    EXPECT_EQ(f.ids(store.loadTranscript("k", 1000)), std::vector<QString>{"fresh"});
}

TEST(TranscriptFiles, TheWindowCountsEveryLineBeforeIt) {
    Fixture f;
    UserStatePersistenceStore store(f.base, 3, f.sink);
    store.saveTranscript(numbered(1, 5), "k");
    // A bad line before the window is history like any other and stays; one
    // inside it is skipped (the window reaching one line further back) and
    // stays too, where it stood.
    std::string text = readFile(f.file("k.jsonl"));
    text.insert(0, "old garbage\n");
    text.insert(text.rfind("{\"id\":\"m5\""), "new garbage\n");
    writeFile(f.file("k.jsonl"), text);
    auto window = store.loadTranscriptWindow("k");
    EXPECT_EQ(f.ids(window.messages), idRange(3, 5));
    EXPECT_EQ(window.olderLines, 3); // "old garbage", m1, m2
    store.saveTranscript(window.messages, "k", window.olderLines);
    const std::string saved = readFile(f.file("k.jsonl"));
    EXPECT_EQ(saved.rfind("old garbage\n", 0), 0u);
    EXPECT_EQ(saved, text);

    // A window of an older array file counts the records before it.
    writeFile(f.file("arr.json"),
              "[" + std::string(R"({"id":"a1","role":"user","status":"sent","text":"1"},)") +
                  R"({"id":"a2","role":"user","status":"sent","text":"2"}])");
    auto converted = store.loadTranscriptWindow("arr", 1);
    EXPECT_EQ(f.ids(converted.messages), std::vector<QString>{"a2"});
    EXPECT_EQ(converted.olderLines, 1);
}

TEST(TranscriptFiles, BadLinesAreSkippedWithOneWarningEach) {
    Fixture f;
    const std::string good1 = R"({"id":"a","role":"user","status":"sent","text":"1"})";
    const std::string good2 = R"({"id":"b","role":"user","status":"sent","text":"2"})";
    const std::vector<std::string> bad = {
        "   ",
        "[]",
        R"({"id":"x","role":"user","text":"no status"})",
        R"({"id":"y","role":"user","status":"sent","text":"s","progressSteps":[{"id":"p","title":"t","status":"running"}]})",
        R"({"id":"z","role":"user","status":"sent","text":"s","startedAtMs":"1"})",
        "{not json",
    };
    std::string text = good1 + "\n\n";
    for (const auto& b : bad) {
        text += b + "\n";
    }
    text += good2; // no final line feed
    writeFile(f.file("k.jsonl"), text);
    EXPECT_EQ(f.ids(f.store.loadTranscript("k")), (std::vector<QString>{"a", "b"}));
    auto events = f.sink->events();
    ASSERT_EQ(events.size(), bad.size());
    for (size_t i = 0; i < bad.size(); ++i) {
        EXPECT_EQ(events[i].module, "state.store");
        EXPECT_EQ(events[i].event, "state.corrupt");
        EXPECT_EQ(events[i].fields,
                  (LogFields{{"kind", "transcript_line"}, {"bytes", QString::number(bad[i].size())}}));
    }
}

TEST(TranscriptFiles, ALineThatIsNotUtf8IsSkippedAndTheOlderFileIsNotRead) {
    Fixture f;
    const std::string bad = "{\"id\":\"a\",\"role\":\"user\",\"status\":\"sent\",\"text\":\"\xc3\x28\"}";
    const std::string good = R"({"id":"b","role":"user","status":"sent","text":"ok"})";
    writeFile(f.file("k.jsonl"), bad + "\n" + good + "\n");
    writeFile(f.file("k.json"), R"([{"id":"old","role":"user","status":"sent","text":"x"}])");
    EXPECT_EQ(f.ids(f.store.loadTranscript("k")), std::vector<QString>{"b"});
    auto events = f.sink->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].fields,
              (LogFields{{"kind", "transcript_line"}, {"bytes", QString::number(bad.size())}}));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(f.file("k.json"))));
}

// Lines no load can read were never shown, so no save drops them: each stays
// byte for byte after the readable line it followed, and the next message
// goes after them all.
TEST(TranscriptFiles, UnreadableLinesSurviveEverySave) {
    Fixture f;
    f.store.saveTranscript(numbered(1, 5), "k");
    std::string text = readFile(f.file("k.jsonl"));
    const std::vector<std::string> bad = {
        "{\"id\":\"x\",\"role\":\"user\",\"status\":\"sent\",\"text\":\"\xff\xfe\"}", // not UTF-8
        R"({"id":"y","role":"user","status":"sent","text":"s","progressSteps":7})",   // newer form
        "\x80 raw bytes",
    };
    text.insert(0, bad[0] + "\n");                           // before every readable line
    text.insert(text.find("{\"id\":\"m4\""), bad[1] + "\n"); // between m3 and m4
    text += bad[2] + "\n";                                   // after the last
    writeFile(f.file("k.jsonl"), text);
    const std::string before = text;

    auto window = f.store.loadTranscriptWindow("k");
    EXPECT_EQ(f.ids(window.messages), idRange(1, 5));
    EXPECT_EQ(window.olderLines, 0);
    // Saving what was loaded changes nothing.
    f.store.saveTranscript(window.messages, "k", window.olderLines);
    EXPECT_EQ(readFile(f.file("k.jsonl")), before);

    // The next message: every earlier line is still there, unchanged.
    window.messages.push_back(msg("m6", "text 6"));
    f.store.saveTranscript(window.messages, "k", window.olderLines);
    const std::string saved = readFile(f.file("k.jsonl"));
    EXPECT_EQ(saved.substr(0, before.size()), before);
    EXPECT_NE(saved.find(R"("id":"m6")", before.size()), std::string::npos);
    EXPECT_EQ(f.ids(f.store.loadTranscript("k")), idRange(1, 6));

    // A line whose neighbour before it went keeps its place after the one
    // before that; with none left it goes first.
    window.messages.erase(window.messages.begin() + 2); // m3
    window.messages.erase(window.messages.begin());     // m1
    f.store.saveTranscript(window.messages, "k", window.olderLines);
    const std::string pruned = readFile(f.file("k.jsonl"));
    const auto at = [&](const std::string& needle) { return pruned.find(needle); };
    EXPECT_EQ(at(bad[0]), 0u);
    EXPECT_LT(at(bad[0]), at(R"("id":"m2")"));
    EXPECT_LT(at(R"("id":"m2")"), at(bad[1]));
    EXPECT_LT(at(bad[1]), at(R"("id":"m4")"));
    EXPECT_LT(at(R"("id":"m5")"), at(bad[2]));
    EXPECT_LT(at(bad[2]), at(R"("id":"m6")"));
    EXPECT_EQ(f.ids(f.store.loadTranscript("k")), (std::vector<QString>{"m2", "m4", "m5", "m6"}));
}

TEST(TranscriptFiles, StatusesAndRolesAfterRestart) {
    struct Case {
        const char* line;
        ChatRole role;
        ChatMessageStatus status;
        std::optional<int64_t> completed; // nullopt: none; -1: about now
    };
    const std::vector<Case> cases = {
        {R"({"id":"1","role":"assistant","status":"streaming","text":"","startedAtMs":1000})",
         ChatRole::assistant, ChatMessageStatus::stopped, 1000},
        {R"({"id":"2","role":"user","status":"sending","text":""})", ChatRole::user,
         ChatMessageStatus::failed, -1},
        {R"({"id":"3","role":"user","status":"sent","text":""})", ChatRole::user, ChatMessageStatus::sent,
         std::nullopt},
        {R"({"id":"4","role":"user","status":"sent","text":"","completedAtMs":7})", ChatRole::user,
         ChatMessageStatus::sent, 7},
        {R"({"id":"5","role":"assistant","status":"paused","text":"","startedAtMs":5,"completedAtMs":9})",
         ChatRole::assistant, ChatMessageStatus::done, 9},
        {R"({"id":"6","role":"system","status":"done","text":"","startedAtMs":3})", ChatRole::assistant,
         ChatMessageStatus::done, 3},
        {R"({"id":"7","role":"pass","status":"failed","text":"","errorText":"e","startedAtMs":null})",
         ChatRole::pass, ChatMessageStatus::failed, -1},
        {R"({"id":"8","role":"User","status":"stopped","text":"","unknown":1})", ChatRole::assistant,
         ChatMessageStatus::stopped, -1},
    };
    Fixture f;
    std::string text;
    for (const auto& c : cases) {
        text += std::string(c.line) + "\n";
    }
    writeFile(f.file("k.jsonl"), text);
    const int64_t before = QDateTime::currentMSecsSinceEpoch();
    auto loaded = f.store.loadTranscript("k");
    const int64_t after = QDateTime::currentMSecsSinceEpoch();
    ASSERT_EQ(loaded.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& m = loaded[i];
        EXPECT_EQ(m.role, cases[i].role) << cases[i].line;
        EXPECT_EQ(m.status, cases[i].status) << cases[i].line;
        if (cases[i].completed == std::optional<int64_t>(-1)) {
            ASSERT_TRUE(m.completedAtMs.has_value()) << cases[i].line;
            EXPECT_GE(*m.completedAtMs, before);
            EXPECT_LE(*m.completedAtMs, after);
        } else {
            EXPECT_EQ(m.completedAtMs, cases[i].completed) << cases[i].line;
        }
        EXPECT_FALSE(m.approval.has_value());
    }
    EXPECT_EQ(loaded[6].errorText, std::optional<QString>("e"));
    EXPECT_TRUE(f.sink->events().empty());
}

// A role or status this build cannot read shows as an assistant's finished
// line and is written back as it was; once the line changes into something
// this build knows (a retry, say), it is written as what it now is.
TEST(TranscriptFiles, UnknownRolesAndStatusesAreWrittenBackAsTheyWere) {
    Fixture f;
    const std::string lines = std::string(R"({"id":"1","role":"system","status":"done","text":"a"})") + "\n" +
                              R"({"id":"2","role":"tool","status":"queued","text":"b"})" + "\n" +
                              R"({"id":"3","role":"user","status":"paused","text":"c"})" + "\n" +
                              R"({"id":"4","role":"user","status":"sent","text":"d"})" + "\n";
    writeFile(f.file("k.jsonl"), lines);
    auto loaded = f.store.loadTranscript("k");
    ASSERT_EQ(loaded.size(), 4u);
    EXPECT_EQ(loaded[1].role, ChatRole::assistant);
    EXPECT_EQ(loaded[1].status, ChatMessageStatus::done);
    f.store.saveTranscript(loaded, "k");
    const auto saved = [&] { return f.store.loadTranscript("k"); };
    const std::string text = readFile(f.file("k.jsonl"));
    for (const char* kept : {R"("role":"system")", R"("role":"tool")", R"("status":"queued")",
                             R"("status":"paused")", R"("role":"user","status":"sent")"}) {
        EXPECT_NE(text.find(kept), std::string::npos) << kept << " in " << text;
    }
    EXPECT_EQ(saved(), loaded);

    auto changed = loaded;
    changed[1].status = ChatMessageStatus::failed;
    changed[2].role = ChatRole::assistant;
    f.store.saveTranscript(changed, "k");
    const std::string after = readFile(f.file("k.jsonl"));
    EXPECT_NE(after.find(R"("role":"tool","status":"failed")"), std::string::npos) << after;
    EXPECT_NE(after.find(R"("role":"assistant","status":"paused")"), std::string::npos) << after;
}

TEST(TranscriptFiles, OlderArrayFileIsConvertedOnce) {
    ScopedUmask umask(022);
    Fixture f;
    UserStatePersistenceStore store(f.base, 2, f.sink);
    writeFile(f.file("k.json"), R"([{"id":"a","role":"user","status":"sent","text":"1"},
        {"id":"b","role":"assistant","status":"streaming","text":"2","startedAtMs":5},
        {"id":"c","role":"user","status":"sent","text":"3"}])");
    EXPECT_EQ(f.ids(store.loadTranscript("k")), (std::vector<QString>{"b", "c"}));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(f.file("k.json"))));
    EXPECT_EQ(modeOf(f.file("k.jsonl")), 0600u);
    const std::string converted = readFile(f.file("k.jsonl"));
    EXPECT_EQ(std::count(converted.begin(), converted.end(), '\n'), 3);
    // The converted line carries the status it was read with.
    EXPECT_NE(converted.find(R"("completedAtMs":5,"id":"b")"), std::string::npos) << converted;
    EXPECT_NE(converted.find(R"("status":"stopped")"), std::string::npos);
    EXPECT_EQ(f.ids(store.loadTranscript("k", 10)), (std::vector<QString>{"a", "b", "c"}));
    EXPECT_TRUE(f.sink->events().empty());
}

TEST(TranscriptFiles, BothFormsPresentReadsJsonLinesUntilTheNextSave) {
    Fixture f;
    writeFile(f.file("k.jsonl"), R"({"id":"new","role":"user","status":"sent","text":"n"})"
                                 "\n");
    writeFile(f.file("k.json"), R"([{"id":"old","role":"user","status":"sent","text":"o"}])");
    EXPECT_EQ(f.ids(f.store.loadTranscript("k")), std::vector<QString>{"new"});
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(f.file("k.json"))));
    f.store.saveTranscript({msg("new"), msg("n2")}, "k");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(f.file("k.json"))));
}

TEST(TranscriptFiles, CorruptArrayFileWarnsAndStays) {
    for (std::string bad : {std::string("{\"id\":\"a\"}"), std::string("[{\"id\":\"a\",\"role\":\"user\"}]"),
                            std::string("not json")}) {
        Fixture f;
        writeFile(f.file("k.json"), bad);
        EXPECT_TRUE(f.store.loadTranscript("k").empty());
        auto events = f.sink->events();
        ASSERT_EQ(events.size(), 1u) << bad;
        EXPECT_EQ(events[0].fields,
                  (LogFields{{"kind", "transcript"}, {"bytes", QString::number(bad.size())}}));
        EXPECT_EQ(readFile(f.file("k.json")), bad);
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(f.file("k.jsonl"))));
    }
}

TEST(TranscriptFiles, ASaveSetsAnUnconvertibleArrayFileAside) {
    Fixture f;
    const std::string bad = R"([{"id":"a","role":"user"}])";
    writeFile(f.file("k.json"), bad);
    EXPECT_TRUE(f.store.loadTranscript("k").empty());
    f.store.saveTranscript({msg("new")}, "k");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(f.file("k.json"))));
    const QStringList aside =
        QDir(QString::fromStdString(f.dir())).entryList({"k.json.corrupt-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(f.dir() + "/" + aside[0].toStdString()), bad);
    const auto warned = eventsNamed(*f.sink, "state.set_aside");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].level, "WARN");
    EXPECT_EQ(warned[0].fields.at("file"), "k.json");
    EXPECT_EQ(warned[0].fields.at("movedTo"), aside[0]);
}

TEST(TranscriptFiles, DeleteAndMissingFiles) {
    Fixture f;
    f.store.deleteTranscript("none"); // nothing there: no error
    EXPECT_TRUE(f.store.loadTranscript("none").empty());
    f.store.saveTranscript({msg("a")}, "k");
    writeFile(f.file("k.json"), "[]");
    f.store.deleteTranscript("k");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(f.file("k.jsonl"))));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(f.file("k.json"))));
    EXPECT_TRUE(f.sink->events().empty());
}

TEST(TranscriptFiles, SaveFailureLeavesTheOldFile) {
    Fixture f;
    f.store.saveTranscript({msg("a")}, "k");
    const std::string before = readFile(f.file("k.jsonl"));
    if (::geteuid() != 0) { // root writes through folder modes
        ::chmod(f.dir().c_str(), 0500);
        EXPECT_THROW(f.store.saveTranscript({msg("b")}, "k"), std::runtime_error);
        ::chmod(f.dir().c_str(), 0700);
        EXPECT_EQ(readFile(f.file("k.jsonl")), before);
    }
    // A transcript that exists but cannot be read is not overwritten.
    QDir().mkpath(QString::fromStdString(f.file("blocked.jsonl")));
    EXPECT_THROW(f.store.saveTranscript({msg("b")}, "blocked"), std::runtime_error);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(f.file("blocked.jsonl"))).isDir());
    // The transcripts folder cannot be made where a file stands.
    Fixture g;
    writeFile(g.dir(), "x");
    EXPECT_THROW(g.store.saveTranscript({msg("a")}, "k"), std::runtime_error);
    EXPECT_EQ(readFile(g.dir()), "x");
}

// A conversation carried to a new key: only into a key without lines, from a
// key with some, and the source file stays as it was.
TEST(TranscriptFiles, CarryingOverFillsOnlyAKeyWithoutLines) {
    const std::string line = R"({"id":"a","role":"user","status":"sent","text":"hi"})"
                             "\n";
    const std::string other = R"({"id":"x","role":"user","status":"sent","text":"mine"})"
                              "\n";
    struct Case {
        const char* name;
        std::optional<std::string> fromJsonl, fromJson, toJsonl, toJson;
        bool carried;
        std::vector<QString> toIds;
    };
    const std::vector<Case> cases = {
        {"into no file", line, {}, {}, {}, true, {"a"}},
        {"into an empty file", line, {}, std::string(), {}, true, {"a"}},
        {"into blank lines", line, {}, std::string("  \n\n"), {}, true, {"a"}},
        {"from an older array file",
         {},
         R"([{"id":"a","role":"user","status":"sent","text":"hi"}])",
         {},
         {},
         true,
         {"a"}},
        {"into a key with lines", line, {}, other, {}, false, {"x"}},
        {"into a key with an older array file",
         line,
         {},
         {},
         R"([{"id":"x","role":"user","status":"sent","text":"mine"}])",
         false,
         {"x"}},
        {"into a key whose lines do not load", line, {}, std::string("not json\n"), {}, false, {}},
        {"from no file", {}, {}, {}, {}, false, {}},
        {"from an empty file", std::string(), {}, {}, {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedUmask umask(022);
        Fixture f;
        QDir().mkpath(QString::fromStdString(f.dir()));
        if (c.fromJsonl) {
            writeFile(f.file("b1.jsonl"), *c.fromJsonl);
        }
        if (c.fromJson) {
            writeFile(f.file("b1.json"), *c.fromJson);
        }
        if (c.toJsonl) {
            writeFile(f.file("s1.jsonl"), *c.toJsonl);
        }
        if (c.toJson) {
            writeFile(f.file("s1.json"), *c.toJson);
        }
        const std::string toBefore = c.toJsonl ? *c.toJsonl : std::string();
        EXPECT_EQ(f.store.carryTranscriptOver("b1", "s1"), c.carried);
        EXPECT_EQ(f.ids(f.store.loadTranscript("s1")), c.toIds);
        if (c.carried) {
            EXPECT_EQ(readFile(f.file("s1.jsonl")), readFile(f.file("b1.jsonl")));
            EXPECT_EQ(modeOf(f.file("s1.jsonl")), 0600u);
        } else if (c.toJsonl) {
            EXPECT_EQ(readFile(f.file("s1.jsonl")), toBefore);
        }
        EXPECT_EQ(f.ids(f.store.loadTranscript("b1")), (c.fromJsonl && !c.fromJsonl->empty()) || c.fromJson
                                                           ? std::vector<QString>{"a"}
                                                           : std::vector<QString>{});
    }
    Fixture none; // no transcripts folder at all
    EXPECT_FALSE(none.store.carryTranscriptOver("b1", "s1"));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(none.dir())));
}
