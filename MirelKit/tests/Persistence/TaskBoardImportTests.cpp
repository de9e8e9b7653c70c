#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QRegularExpression>

#include "Persistence/TaskBoardStore.h"
#include "Persistence/WorkspaceFileReader.h"
#include "TempDir.h"

using namespace mirel;
using mirel::testing::readFile;
using mirel::testing::writeFile;

namespace {

QString fixture(const char* name) {
    return QString::fromStdString(
        readFile(std::string(MIREL_SOURCE_DIR) + "/MirelKit/tests/Persistence/fixtures/" + name));
}

struct Expect {
    QString title;
    BoardTaskStatus status;
    std::optional<QString> assignee;
};

bool isCanonicalUuid(const QString& id) {
    static const QRegularExpression re("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    return re.match(id).hasMatch();
}

} // namespace

TEST(TaskExtraction, ReplyFixture) {
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const auto cards =
        TaskBoardStore::extractTasks(fixture("reply-with-tasks.md"), {"Bob", "", "Alice", "Alice2"});
    const std::vector<Expect> expected = {
        {"搭好构建脚本", BoardTaskStatus::done, std::nullopt},
        {"编写 登录页", BoardTaskStatus::ready, "Alice2"},
        {"补全错误处理", BoardTaskStatus::done, "Alice"},
        {"清理旧日志", BoardTaskStatus::done, std::nullopt},
        {"[X] 星号大写框", BoardTaskStatus::ready, std::nullopt},
        {"更新文档 @Unknown", BoardTaskStatus::ready, std::nullopt},
        {"准备发布说明", BoardTaskStatus::ready, std::nullopt},
        {"通知  验收", BoardTaskStatus::ready, "Bob"},
        {"abcd", BoardTaskStatus::ready, std::nullopt},
    };
    ASSERT_EQ(cards.size(), expected.size());
    std::set<QString> ids;
    for (size_t i = 0; i < cards.size(); ++i) {
        EXPECT_EQ(cards[i].title, expected[i].title) << i;
        EXPECT_EQ(cards[i].status, expected[i].status) << i;
        EXPECT_EQ(cards[i].assigneeName, expected[i].assignee) << i;
        EXPECT_FALSE(cards[i].lane.has_value());
        EXPECT_FALSE(cards[i].notes.has_value());
        EXPECT_TRUE(isCanonicalUuid(cards[i].id)) << cards[i].id.toStdString();
        EXPECT_GE(cards[i].createdAt, before);
        ids.insert(cards[i].id);
    }
    EXPECT_EQ(ids.size(), cards.size());
}

TEST(TaskExtraction, SmallCases) {
    struct Case {
        QString text;
        std::vector<QString> names;
        std::vector<Expect> cards;
    };
    const std::vector<Case> cases = {
        {"- [x] 一\n- [ ] 二", {}, {{"一", BoardTaskStatus::done, {}}, {"二", BoardTaskStatus::ready, {}}}},
        {"- 找 @ 人", {""}, {{"找 @ 人", BoardTaskStatus::ready, {}}}},
        {"- ping @Al@Al", {"Al"}, {{"ping", BoardTaskStatus::ready, "Al"}}},
        {"- mail@Alice now", {"Alice"}, {{"mail now", BoardTaskStatus::ready, "Alice"}}},
        {"- @Alice", {"Alice"}, {}}, // nothing left once the mention goes
        {"12) 十二\n٣. 阿拉伯数字",
         {},
         {{"十二", BoardTaskStatus::ready, {}}, {"阿拉伯数字", BoardTaskStatus::ready, {}}}},
        {"- **粗体** 任务\n- 粗体 任务", {}, {{"粗体 任务", BoardTaskStatus::ready, {}}}},
        {"-  \t  \n+ 不是列表\n", {}, {}},
        {"- 🇨🇳🇯🇵🇺", {}, {}}, // three characters only
        {"- 🇨🇳🇯🇵🇺🇸🇩🇪", {}, {{"🇨🇳🇯🇵🇺🇸🇩🇪", BoardTaskStatus::ready, {}}}},
    };
    for (const auto& c : cases) {
        const auto cards = TaskBoardStore::extractTasks(c.text, c.names);
        ASSERT_EQ(cards.size(), c.cards.size()) << c.text.toStdString();
        for (size_t i = 0; i < cards.size(); ++i) {
            EXPECT_EQ(cards[i].title, c.cards[i].title) << c.text.toStdString();
            EXPECT_EQ(cards[i].status, c.cards[i].status) << c.text.toStdString();
            EXPECT_EQ(cards[i].assigneeName, c.cards[i].assignee) << c.text.toStdString();
        }
    }
}

TEST(WorkspaceBoard, TableFixture) {
    const auto cards = TaskBoardStore::parseWorkspaceBoardMarkdown(fixture("BOARD.md"));
    struct Row {
        QString id, title;
        BoardTaskStatus status;
        std::optional<QString> lane;
    };
    const std::vector<Row> expected = {
        {"MK-1", "MK-1 · 登录页", BoardTaskStatus::inProgress, "lane:web"},
        {"MK-2", "MK-2 · 接口文档", BoardTaskStatus::done, std::nullopt},
        {"MK-3", "MK-3 · READY", BoardTaskStatus::ready, "lane:api"},
        {"MK-4", "MK-4 · Done", BoardTaskStatus::done, std::nullopt},
        {"MK-8A", "MK-8A · 一个尾字母", BoardTaskStatus::inProgress, std::nullopt},
        {"MKAB-9", "MKAB-9 · 审核中", BoardTaskStatus::inReview, "lane:ops"},
        {"MK-11", "MK-11 · 重复", BoardTaskStatus::ready, std::nullopt},
        {"MK-11", "MK-11 · 重复", BoardTaskStatus::done, std::nullopt},
        {"MK-13", "MK-13 · 缩进的行", BoardTaskStatus::ready, std::nullopt},
    };
    ASSERT_EQ(cards.size(), expected.size());
    for (size_t i = 0; i < cards.size(); ++i) {
        EXPECT_EQ(cards[i].id, expected[i].id) << i;
        EXPECT_EQ(cards[i].title, expected[i].title) << i;
        EXPECT_EQ(cards[i].status, expected[i].status) << i;
        EXPECT_EQ(cards[i].lane, expected[i].lane) << i;
        EXPECT_FALSE(cards[i].assigneeName.has_value());
        EXPECT_FALSE(cards[i].notes.has_value());
    }
    EXPECT_TRUE(TaskBoardStore::parseWorkspaceBoardMarkdown("no table here\n\n").empty());
}

namespace {

using Found = TaskBoardStore::WorkspaceBoardFile::Found;

Found found(const QString& root) {
    return TaskBoardStore::readWorkspaceBoardFile(root).found;
}

// The text read, or a marker naming why there was none.
QString boardText(const QString& root) {
    const auto file = TaskBoardStore::readWorkspaceBoardFile(root);
    return file.found == Found::read ? file.text : QStringLiteral("<not read>");
}

} // namespace

TEST(WorkspaceBoard, ReadsTheBoardFileInsideTheWorkspaceOnly) {
    mirel::testing::TempDir dir;
    const auto ws = dir / "ws";
    const QString root = QString::fromStdString(ws.string());
    std::filesystem::create_directories(ws);
    EXPECT_EQ(found(root), Found::missing); // none yet

    writeFile(ws / "spec/tasks/BOARD.md", "| MK-1 | 一 | READY |\n");
    EXPECT_EQ(boardText(root), QString("| MK-1 | 一 | READY |\n"));

    // A link that stays inside the workspace is fine.
    writeFile(ws / "docs/board.md", "inside");
    std::filesystem::remove(ws / "spec/tasks/BOARD.md");
    std::filesystem::create_symlink("../../docs/board.md", ws / "spec/tasks/BOARD.md");
    EXPECT_EQ(boardText(root), QString("inside"));

    // Links out of the workspace, at the file or at a folder on the way.
    writeFile(dir / "secret.txt", "outside");
    std::filesystem::remove(ws / "spec/tasks/BOARD.md");
    std::filesystem::create_symlink(dir / "secret.txt", ws / "spec/tasks/BOARD.md");
    EXPECT_EQ(found(root), Found::unreadable);
    EXPECT_THROW(WorkspaceFileReader::read(root, "spec/tasks/BOARD.md", 100), WorkspaceReadError);
    std::filesystem::remove_all(ws / "spec");
    writeFile(dir / "elsewhere/tasks/BOARD.md", "outside");
    std::filesystem::create_symlink(dir / "elsewhere", ws / "spec");
    EXPECT_EQ(found(root), Found::unreadable);
    EXPECT_THROW(WorkspaceFileReader::read(root, "../elsewhere/tasks/BOARD.md", 100), WorkspaceReadError);
    EXPECT_THROW(WorkspaceFileReader::read(root, "/etc/passwd", 100), WorkspaceReadError);

    // A workspace reached through a link is resolved first, so its own
    // files still count as inside.
    std::filesystem::remove(ws / "spec");
    writeFile(ws / "spec/tasks/BOARD.md", "via link");
    std::filesystem::create_symlink(ws, dir / "ws-link");
    EXPECT_EQ(boardText(QString::fromStdString((dir / "ws-link").string())), QString("via link"));
}

TEST(WorkspaceBoard, OddFilesAreRefusedWithoutWaiting) {
    mirel::testing::TempDir dir;
    const auto ws = dir / "ws";
    const QString root = QString::fromStdString(ws.string());
    std::filesystem::create_directories(ws / "spec/tasks");
    // A named pipe must not block the read.
    ASSERT_EQ(::mkfifo((ws / "spec/tasks/BOARD.md").c_str(), 0600), 0);
    EXPECT_EQ(found(root), Found::unreadable);
    std::filesystem::remove(ws / "spec/tasks/BOARD.md");
    // A folder, a file over the size cap, text that is not UTF-8.
    std::filesystem::create_directories(ws / "spec/tasks/BOARD.md");
    EXPECT_EQ(found(root), Found::unreadable);
    std::filesystem::remove(ws / "spec/tasks/BOARD.md");
    writeFile(ws / "spec/tasks/BOARD.md", std::string(TaskBoardStore::kMaxBoardFileBytes + 1, 'a'));
    EXPECT_EQ(found(root), Found::unreadable);
    writeFile(ws / "spec/tasks/BOARD.md", std::string(TaskBoardStore::kMaxBoardFileBytes, 'a'));
    EXPECT_EQ(found(root), Found::read);
    writeFile(ws / "spec/tasks/BOARD.md", "| MK-1 | \xff | READY |");
    EXPECT_EQ(found(root), Found::unreadable);
}
