#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "Seams/FolderLock.h"
#include "Persistence/TaskBoardStore.h"
#include "Protocol/JsonReader.h"
#include "StoreTestSupport.h"
#include "TempDir.h"

using namespace mirel;
using namespace mirel::storetest;
using mirel::testing::readFile;
using mirel::testing::writeFile;

namespace {

struct Fixture {
    mirel::testing::TempHome home;
    QString url = TaskBoardStore::defaultURL();
    std::string file() const { return url.toStdString(); }
    nlohmann::json onDisk() const { return parseJsonStrict(readFile(file())); }
};

BoardTaskItem card(const QString& id, const QString& title = "t") {
    return {id,
            title,
            BoardTaskStatus::ready,
            std::nullopt,
            std::nullopt,
            std::nullopt,
            QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC)};
}

} // namespace

TEST(TaskBoardStatus, RawValuesLabelsAndCycle) {
    const std::vector<std::tuple<BoardTaskStatus, const char*, const char*>> table = {
        {BoardTaskStatus::ready, "ready", "待办"},
        {BoardTaskStatus::inProgress, "inProgress", "进行中"},
        {BoardTaskStatus::inReview, "inReview", "待验收"},
        {BoardTaskStatus::done, "done", "已完成"},
    };
    for (const auto& [status, raw, label] : table) {
        EXPECT_EQ(rawValue(status), raw);
        EXPECT_EQ(fromRawValue<BoardTaskStatus>(raw), status);
        EXPECT_EQ(BoardTaskStatuses::label(status), QString::fromUtf8(label));
        auto s = status;
        for (int i = 0; i < 4; ++i) {
            s = BoardTaskStatuses::next(s);
        }
        EXPECT_EQ(s, status);
    }
    EXPECT_EQ(BoardTaskStatuses::next(BoardTaskStatus::done), BoardTaskStatus::ready);
    EXPECT_FALSE(fromRawValue<BoardTaskStatus>("IN_PROGRESS").has_value());
    EXPECT_FALSE(fromRawValue<BoardTaskStatus>("Ready").has_value());
}

TEST(TaskBoardStore, MissingFileAndBlankTitlesWriteNothing) {
    Fixture f;
    EXPECT_EQ(f.url, QDir::homePath() + "/.mirel/task-boards.json");
    TaskBoardStore store(f.url);
    EXPECT_TRUE(store.tasks("bot-1").empty());
    EXPECT_FALSE(
        store.addTask("bot-1", " \n\t ", std::nullopt, std::nullopt, BoardTaskStatus::ready).has_value());
    store.updateStatus("bot-1", "x", BoardTaskStatus::done);
    store.updateAssignee("bot-1", "x", "A");
    store.deleteTask("bot-1", "x");
    EXPECT_FALSE(exists(QDir::homePath() + "/.mirel"));
}

TEST(TaskBoardStore, AddTaskTrimsTitleOnlyAndAppends) {
    ScopedUmask umask(022);
    Fixture f;
    TaskBoardStore store(f.url);
    store.replaceTasks("s", {card("A")});
    auto added =
        store.addTask("s", "  写 测试 \n", QString(" Bob "), QString(" lane:x "), BoardTaskStatus::inReview);
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->title, "写 测试");
    EXPECT_EQ(added->id.size(), 36);
    EXPECT_EQ(added->id, added->id.toUpper());
    EXPECT_EQ(added->assigneeName, std::optional<QString>(" Bob "));
    EXPECT_EQ(added->lane, std::optional<QString>(" lane:x "));
    EXPECT_FALSE(added->notes.has_value());
    auto board = store.tasks("s");
    ASSERT_EQ(board.size(), 2u);
    EXPECT_EQ(board.back(), *added);
    EXPECT_EQ(modeOf(f.url), 0600u);
    EXPECT_EQ(modeOf(QDir::homePath() + "/.mirel"), 0700u);

    // Another store on the file reads the same cards, times included.
    TaskBoardStore other(f.url);
    EXPECT_EQ(other.tasks("s"), board);
}

TEST(TaskBoardStore, FileForm) {
    Fixture f;
    TaskBoardStore store(f.url);
    BoardTaskItem full = card("F", "full");
    full.assigneeName = "A";
    full.lane = "lane:l";
    full.notes = "n";
    full.status = BoardTaskStatus::inProgress;
    store.replaceTasks("s", {card("B", "bare"), full});
    store.replaceTasks("empty", {});
    const auto j = f.onDisk();
    EXPECT_EQ(j["empty"], nlohmann::json::array());
    const auto& bare = j["s"][0];
    EXPECT_EQ(bare.size(), 4u); // id, title, status, createdAt
    EXPECT_EQ(bare["status"], "ready");
    EXPECT_DOUBLE_EQ(bare["createdAt"].get<double>(), 1700000000.123 - 978307200.0);
    EXPECT_EQ(j["s"][1]["status"], "inProgress");
    EXPECT_EQ(j["s"][1]["notes"], "n");
    EXPECT_EQ(readFile(f.file()).find('\n'), std::string::npos); // compact
    EXPECT_TRUE(store.tasks("empty").empty());
}

TEST(TaskBoardStore, ReadsForeignFiles) {
    struct Case {
        std::string text;
        size_t cards;  // in scope "s"; 0 also when the file is refused
        size_t others; // in scope "t"
    };
    const std::string goodT = R"("t":[{"id":"g","title":"t","status":"ready","createdAt":1}])";
    const std::vector<Case> cases = {
        {R"({"s":[{"id":"a","title":"t","status":"done","createdAt":1.5,"notes":null,"x":1}]})", 1, 0},
        // One card that does not decode is left out; the rest of the file loads.
        {R"({"s":[{"id":"a","title":"t","status":"IN_PROGRESS","createdAt":1}],)" + goodT + "}", 0, 1},
        {R"({"s":[{"id":"a","title":"t","status":"done","createdAt":"1"}],)" + goodT + "}", 0, 1},
        {R"({"s":[{"id":"a","title":3,"status":"done","createdAt":1}],)" + goodT + "}", 0, 1},
        {R"({"s":[{"id":"a","status":"done","createdAt":1},)"
         R"({"id":"b","title":"t","status":"done","createdAt":1}],)" +
             goodT + "}",
         1, 1},
        {R"({"s":{"id":"a"},)" + goodT + "}", 0, 1},
        {R"({"s":[],"t":[{"id":"a","title":"t","status":"done","createdAt":1}],"u":3})", 0, 1},
        {"[]", 0, 0},
        {"garbage", 0, 0},
    };
    for (const auto& c : cases) {
        Fixture f;
        writeFile(f.file(), c.text);
        TaskBoardStore store(f.url);
        EXPECT_EQ(store.tasks("s").size(), c.cards) << c.text;
        EXPECT_EQ(store.tasks("t").size(), c.others) << c.text;
        EXPECT_EQ(readFile(f.file()), c.text); // loading never writes
        EXPECT_TRUE(mirel::testing::setAsideCopies(f.file()).empty());
    }
    Fixture f;
    writeFile(f.file(), R"({"s":[{"id":"a","title":"t","status":"done","createdAt":1.5,"notes":null}]})");
    TaskBoardStore store(f.url);
    const auto c = store.tasks("s").at(0);
    EXPECT_FALSE(c.notes.has_value());
    EXPECT_EQ(c.createdAt.toMSecsSinceEpoch(), 978307201500);
}

// The measured fault: one card of a status this version does not know cost
// the whole board at the next change. Now the others stay, and the file as
// it was goes aside (once) before the first write replaces it.
TEST(TaskBoardStore, AnUnreadableCardCostsNothingElse) {
    Fixture f;
    const std::string original =
        R"({"s":[{"id":"a","title":"first","status":"ready","createdAt":1},)"
        R"({"id":"b","title":"future","status":"blocked","createdAt":2},)"
        R"({"id":"c","title":"third","status":"done","createdAt":3}],)"
        R"("t":[{"id":"d","title":"other board","status":"inReview","createdAt":4}]})";
    writeFile(f.file(), original);
    auto sink = std::make_shared<InMemoryLogSink>();
    TaskBoardStore store(f.url, sink);
    ASSERT_EQ(store.tasks("s").size(), 2u);
    EXPECT_TRUE(sink->events().empty()); // reading sets nothing aside

    store.updateStatus("s", "a", BoardTaskStatus::inProgress);
    const auto aside = mirel::testing::setAsideCopies(f.file());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside[0]), original);
    const auto warned = eventsNamed(*sink, "state.set_aside");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].level, "WARN");
    EXPECT_EQ(warned[0].module, "state.store");
    EXPECT_EQ(warned[0].fields, (LogFields{{"file", "task-boards.json"},
                                           {"movedTo", QString::fromStdString(aside[0].filename().string())},
                                           {"reason", "unreadable_entries:1"}}));

    const auto written = f.onDisk();
    ASSERT_EQ(written["s"].size(), 2u);
    EXPECT_EQ(written["s"][0]["status"], "inProgress");
    EXPECT_EQ(written["s"][1]["title"], "third");
    EXPECT_EQ(written["t"][0]["title"], "other board");

    // The file written is whole again: later changes set nothing more aside.
    store.addTask("s", "fourth", std::nullopt, std::nullopt, BoardTaskStatus::ready);
    TaskBoardStore(f.url).addTask("t", "x", std::nullopt, std::nullopt, BoardTaskStatus::ready);
    EXPECT_EQ(mirel::testing::setAsideCopies(f.file()).size(), 1u);
    EXPECT_EQ(eventsNamed(*sink, "state.set_aside").size(), 1u);
}

// A file no card of which can be read (not JSON, too large, not a regular
// file) is set aside too, never written over.
TEST(TaskBoardStore, AnUnusableFileIsSetAsideBeforeTheFirstWrite) {
    for (const std::string text :
         {std::string("garbage"), std::string("[]"), std::string("{\"s\":[\xff]}")}) {
        Fixture f;
        writeFile(f.file(), text);
        TaskBoardStore store(f.url);
        store.addTask("s", "new", std::nullopt, std::nullopt, BoardTaskStatus::ready);
        const auto aside = mirel::testing::setAsideCopies(f.file());
        ASSERT_EQ(aside.size(), 1u) << text;
        EXPECT_EQ(readFile(aside[0]), text);
        EXPECT_EQ(TaskBoardStore(f.url).tasks("s").size(), 1u);
    }
    // A store that read a bad file does not set aside the good file another
    // store wrote since.
    Fixture f;
    writeFile(f.file(), "garbage");
    TaskBoardStore stale(f.url);
    writeFile(f.file() + ".new", R"({"s":[{"id":"a","title":"t","status":"ready","createdAt":1}]})");
    std::filesystem::rename(f.file() + ".new", f.file());
    stale.addTask("s", "second", std::nullopt, std::nullopt, BoardTaskStatus::ready);
    EXPECT_TRUE(mirel::testing::setAsideCopies(f.file()).empty());
    EXPECT_EQ(TaskBoardStore(f.url).tasks("s").size(), 2u);
}

TEST(TaskBoardStore, UpdatesAndDeletesByID) {
    Fixture f;
    TaskBoardStore store(f.url);
    store.replaceTasks("s", {card("dup", "one"), card("other"), card("dup", "two")});
    store.updateStatus("s", "dup", BoardTaskStatus::done);
    store.updateAssignee("s", "dup", QString("Al"));
    auto board = store.tasks("s");
    EXPECT_EQ(board[0].status, BoardTaskStatus::done);
    EXPECT_EQ(board[0].assigneeName, std::optional<QString>("Al"));
    EXPECT_EQ(board[2].status, BoardTaskStatus::ready);
    EXPECT_FALSE(board[2].assigneeName.has_value());
    store.updateAssignee("s", "dup", std::nullopt);
    EXPECT_FALSE(store.tasks("s")[0].assigneeName.has_value());

    store.deleteTask("s", "dup");
    ASSERT_EQ(store.tasks("s").size(), 1u);
    EXPECT_EQ(store.tasks("s")[0].id, "other");

    // An id that is not on an existing board still rewrites the file.
    const auto before = FileStamp::of(f.url);
    store.deleteTask("s", "nope");
    EXPECT_NE(FileStamp::of(f.url), before);
    EXPECT_EQ(store.tasks("s").size(), 1u);
    // A scope without a board writes nothing.
    const auto stamp = FileStamp::of(f.url);
    store.deleteTask("none", "other");
    store.updateStatus("s", "nope", BoardTaskStatus::done);
    EXPECT_EQ(FileStamp::of(f.url), stamp);
}

TEST(TaskBoardStore, TwoStoresOnOneFileKeepEachOthersChanges) {
    Fixture f;
    TaskBoardStore panelA(f.url);
    TaskBoardStore panelB(f.url); // both made before either writes
    panelA.addTask("s", "from A", std::nullopt, std::nullopt, BoardTaskStatus::ready);
    panelB.addTask("s", "from B", std::nullopt, std::nullopt, BoardTaskStatus::ready);
    panelA.addTask("t", "other scope", std::nullopt, std::nullopt, BoardTaskStatus::ready);
    for (const TaskBoardStore* s : {&panelA, &panelB}) {
        auto board = s->tasks("s");
        ASSERT_EQ(board.size(), 2u);
        EXPECT_EQ(board[0].title, "from A");
        EXPECT_EQ(board[1].title, "from B");
        EXPECT_EQ(s->tasks("t").size(), 1u);
    }
    EXPECT_EQ(TaskBoardStore(f.url).tasks("s").size(), 2u);

    // Writers on threads: every card lands.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            TaskBoardStore mine(f.url);
            for (int i = 0; i < 10; ++i) {
                mine.addTask("many", QString("card %1-%2").arg(t).arg(i), std::nullopt, std::nullopt,
                             BoardTaskStatus::ready);
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(panelA.tasks("many").size(), 40u);
}

TEST(TaskBoardStore, FailedWriteKeepsTheChangeInMemory) {
    Fixture f;
    // A file where the state folder should be.
    writeFile(QDir::homePath().toStdString() + "/.mirel", "x");
    TaskBoardStore store(f.url);
    EXPECT_THROW(store.addTask("s", "kept", std::nullopt, std::nullopt, BoardTaskStatus::ready),
                 std::runtime_error);
    ASSERT_EQ(store.tasks("s").size(), 1u);
    EXPECT_EQ(store.tasks("s")[0].title, "kept");
    // Once the folder can be made, the next change writes both.
    std::filesystem::remove(QDir::homePath().toStdString() + "/.mirel");
    store.addTask("s", "second", std::nullopt, std::nullopt, BoardTaskStatus::ready);
    EXPECT_EQ(TaskBoardStore(f.url).tasks("s").size(), 2u);
}

TEST(TaskBoardStore, DiscardingAFailedWriteGoesBackToTheFile) {
    // With the state folder gone, the board as last written; with the file
    // rewritten by another store meanwhile, that store's board.
    for (const bool otherStoreWrites : {false, true}) {
        SCOPED_TRACE(otherStoreWrites ? "another store wrote meanwhile" : "folder unusable");
        Fixture f;
        const std::string home = QDir::homePath().toStdString();
        TaskBoardStore store(f.url);
        store.addTask("s", "saved", std::nullopt, std::nullopt, BoardTaskStatus::ready);
        EXPECT_FALSE(store.discardUnwritten()); // nothing unwritten

        std::filesystem::rename(home + "/.mirel", home + "/.mirel-kept");
        writeFile(home + "/.mirel", "x"); // a file where the state folder should be
        const QString saved = store.tasks("s").at(0).id;
        EXPECT_THROW(store.updateStatus("s", saved, BoardTaskStatus::done), std::runtime_error);
        EXPECT_THROW(store.addTask("s", "lost", std::nullopt, std::nullopt, BoardTaskStatus::ready),
                     std::runtime_error);
        ASSERT_EQ(store.tasks("s").size(), 2u);
        std::filesystem::remove(home + "/.mirel");
        std::filesystem::rename(home + "/.mirel-kept", home + "/.mirel");
        if (otherStoreWrites) {
            TaskBoardStore(f.url).addTask("s", "theirs", std::nullopt, std::nullopt, BoardTaskStatus::ready);
        } else {
            // Not there at the discard either: what was last written stays.
            std::filesystem::rename(home + "/.mirel", home + "/.mirel-kept");
        }

        EXPECT_TRUE(store.discardUnwritten());
        EXPECT_FALSE(store.discardUnwritten());
        const auto board = store.tasks("s");
        std::vector<QString> titles;
        for (const auto& t : board) {
            titles.push_back(t.title);
        }
        const std::vector<QString> expected =
            otherStoreWrites ? std::vector<QString>{"saved", "theirs"} : std::vector<QString>{"saved"};
        EXPECT_EQ(titles, expected);
        EXPECT_EQ(board.at(0).status, BoardTaskStatus::ready);
        if (!otherStoreWrites) {
            std::filesystem::rename(home + "/.mirel-kept", home + "/.mirel");
        }
        // The next change writes only itself on top of the file.
        store.updateStatus("s", saved, BoardTaskStatus::inReview);
        const auto reread = TaskBoardStore(f.url).tasks("s");
        ASSERT_EQ(reread.size(), titles.size());
        EXPECT_EQ(reread.at(0).status, BoardTaskStatus::inReview);
    }
}
