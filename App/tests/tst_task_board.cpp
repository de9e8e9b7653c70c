// The task board in the real window over the stand-in engine and the
// scripted model: cards are added, advanced through their statuses,
// filtered, assigned and removed, and the board outlives a restart; a
// change whose write fails gives way to the board on disk and says so; tasks
// are taken from the latest reply, a workspace's spec/tasks/BOARD.md is
// imported from whichever open workspace holds it, and dispatch and the
// decomposition request reach the model as chat turns.
#include <functional>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "InspectorPanelFixture.h"
#include "ListModelWatch.h"
#include "TempDir.h"
#include "Views/TaskBoardPanelHost.h"

using namespace mirel;
using mirel::app::InspectorKind;
using mirel::app::TaskBoardPanelHost;
using mirel::testing::AppHarness;
using mirel::testing::ModelScript;
using mirel::testing::WindowDriver;
using mirel::testing::panels::shootLightAndDark;

namespace {

const QString kPanel = QStringLiteral("panel.board.shell");

struct Board {
    explicit Board(AppHarness::Options options = testing::panels::standInEngine())
        : app(std::move(options)) {}

    WindowDriver& ui() { return app.ui(); }
    TaskBoardPanelHost* host() { return testing::panels::hostOf<TaskBoardPanelHost>(ui().find(kPanel)); }
    // Opens the board tab and waits until its first read has ended.
    bool open() {
        if (!testing::panels::openPanel(app, InspectorKind::board, kPanel) || !settled()) {
            return false;
        }
        ui().settle(); // laid out before the first click
        return true;
    }
    bool settled() {
        return WindowDriver::waitUntil([&] {
            TaskBoardPanelHost* h = host();
            return h && !h->busy();
        });
    }
    QString newBot(const QString& name, bool isGroup = false) {
        return testing::panels::newBot(app, name, isGroup);
    }
    // The shown cards' titles, in order.
    QStringList titles() {
        QStringList out;
        if (TaskBoardPanelHost* h = host()) {
            for (const auto& card : h->cards()->rows()) {
                out << card.title;
            }
        }
        return out;
    }
    const app::BoardTaskCard* card(const QString& title) {
        for (const auto& c : host()->cards()->rows()) {
            if (c.title == title) {
                return &c;
            }
        }
        return nullptr;
    }
    QString idOf(const QString& title) {
        const auto* c = card(title);
        return c ? c->id : QString();
    }
    QString statusOf(const QString& title) {
        const auto* c = card(title);
        return c ? rawValue(c->status) : QString();
    }
    bool click(const QString& name) { return ui().click(ui().waitForItem(name)) && settled(); }
    QString text(const QString& name) {
        QQuickItem* item = ui().find(name);
        return item ? item->property("text").toString() : QStringLiteral("<not shown>");
    }
    // The board as the file holds it for `scope`: titles, in order.
    QStringList filedTitles(const QString& scope) {
        QFile file(app.homePath() + QStringLiteral("/.mirel/task-boards.json"));
        if (!file.open(QIODevice::ReadOnly)) {
            return {QStringLiteral("<no file>")};
        }
        QStringList out;
        for (const auto& card : QJsonDocument::fromJson(file.readAll()).object().value(scope).toArray()) {
            out << card.toObject().value("title").toString();
        }
        return out;
    }
    // Sends `text` as a user turn that the model answers with `reply`.
    bool exchange(const QString& text, const QString& reply) {
        app.model().enqueue(ModelScript::text({reply.toStdString()}));
        app.send(text);
        return app.waitForReply(ChatMessageStatus::done);
    }
    QString lastModelRequest() {
        const auto requests = app.model().requests();
        return requests.empty() ? QString() : QString::fromStdString(requests.back().body);
    }
    // Waits until a turn that the panel sent has reached the model with
    // `text` and its reply `reply` is shown.
    bool sentToModel(const QString& text, const QString& reply) {
        return WindowDriver::waitUntil([&] { return lastModelRequest().contains(text); }) &&
               WindowDriver::waitUntil([&] {
                   const ChatMessage* last = app.lastReply();
                   return last && last->text == reply && last->status == ChatMessageStatus::done;
               });
    }

    AppHarness app;
};

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

const QByteArray kBoardFile = "# Board\n\n"
                              "| 任务 | 名称 | 状态 | 泳道 |\n"
                              "|------|------|------|------|\n"
                              "| T-1 | Parser | IN_PROGRESS | lane:core |\n"
                              "| T-2B | Docs | DONE | lane:docs |\n";

} // namespace

class TaskBoardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cardsAreAddedAdvancedFilteredAssignedRemovedAndOutliveARestart() {
        Board b;
        QVERIFY2(b.app.start(), qPrintable(b.app.failure()));
        const QString helper = b.newBot("Helper");
        const QString bot = b.newBot("Planner");
        QVERIFY(b.open());
        QCOMPARE(b.text("board.title"), QString("Planner"));
        QCOMPARE(b.text("board.emptyTitle"), QString("暂无拆解任务"));
        QCOMPARE(b.text("board.progress"), QString("0/0"));
        shootLightAndDark(b.app, "task-board-empty");
        // Every change below reaches the cards as the rows and roles it touched.
        auto watch = std::make_unique<apptest::ListModelWatch>(b.host()->cards());

        // "新建" opens the add bar with the first single bot chosen; a typed
        // title is stored trimmed, the bar closes and the choice stays.
        QVERIFY(b.click("board.new"));
        QVERIFY(b.host()->showsComposer());
        const QString firstBot = b.host()->memberBotNames().value(0);
        QVERIFY(!firstBot.isEmpty());
        QCOMPARE(b.host()->newAssignee(), firstBot);
        QVERIFY(b.ui().typeInto(QStringLiteral("board.newTitle"), "  Write the parser  "));
        b.ui().key(Qt::Key_Return);
        QVERIFY(b.settled());
        QCOMPARE(b.titles(), QStringList{"Write the parser"});
        QVERIFY(!b.host()->showsComposer());
        QCOMPARE(b.host()->newAssignee(), firstBot);
        QCOMPARE(b.host()->cards()->rows().at(0).assigneeName, firstBot);

        QVERIFY(b.click("board.new"));
        QVERIFY(b.ui().typeInto(QStringLiteral("board.newTitle"), "Review the docs"));
        QVERIFY(b.click("board.add"));
        // A blank title adds nothing and still closes the bar.
        QVERIFY(b.click("board.new"));
        QVERIFY(!b.ui().find(QStringLiteral("board.add"))->isEnabled());
        QVERIFY(b.ui().typeInto(QStringLiteral("board.newTitle"), "   "));
        b.ui().key(Qt::Key_Return);
        QVERIFY(b.settled());
        QVERIFY(!b.host()->showsComposer());
        QCOMPARE(b.titles(), (QStringList{"Write the parser", "Review the docs"}));

        // The status button walks the four statuses and back to ready; a
        // done card has no dispatch button.
        const QString parser = b.idOf("Write the parser");
        const QString status = QStringLiteral("board.status.") + parser;
        for (const char* expected : {"inProgress", "inReview", "done"}) {
            QVERIFY(b.click(status));
            QCOMPARE(b.statusOf("Write the parser"), QString(expected));
        }
        QVERIFY(!b.ui().find(QStringLiteral("board.dispatch.") + parser));
        QCOMPARE(b.text("board.progress"), QString("1/2"));
        QVERIFY(b.click(status));
        QCOMPARE(b.statusOf("Write the parser"), QString("ready"));
        QVERIFY(b.ui().find(QStringLiteral("board.dispatch.") + parser));
        QVERIFY(b.click(status));

        // The filter narrows the cards; counts stay those of the whole board.
        QVERIFY(b.click("board.filter.inProgress"));
        QCOMPARE(b.titles(), QStringList{"Write the parser"});
        QCOMPARE(b.text("board.progress"), QString("0/2"));
        QVERIFY(b.click("board.filter.done"));
        QCOMPARE(b.titles(), QStringList{});
        QCOMPARE(b.text("board.emptyTitle"), QString("当前状态暂无任务"));
        QVERIFY(b.click("board.filter.all"));
        QCOMPARE(b.titles().size(), 2);

        // The assignee menu: a bot, then nobody.
        const QString docs = b.idOf("Review the docs");
        QVERIFY(b.click(QStringLiteral("board.assignee.") + docs));
        const int helperIndex = int(b.host()->memberBotNames().indexOf("Helper")) + 1;
        QVERIFY(b.click(QStringLiteral("board.assignee.bot.%1").arg(helperIndex)));
        QCOMPARE(b.card("Review the docs")->assigneeName, QString("Helper"));
        QVERIFY(b.card("Review the docs")->assigneeColorHex.has_value());
        QVERIFY(b.click(QStringLiteral("board.assignee.") + docs));
        QVERIFY(b.click("board.assignee.none"));
        QCOMPARE(b.card("Review the docs")->assigneeName, QString());
        shootLightAndDark(b.app, "task-board");

        QVERIFY(b.click(QStringLiteral("board.delete.") + docs));
        QCOMPARE(b.titles(), QStringList{"Write the parser"});
        QCOMPARE(b.filedTitles(bot), QStringList{"Write the parser"});

        // Another conversation has its own board; the filter stays.
        QVERIFY(b.click("board.filter.inProgress"));
        b.app.session().roster()->setCurrentBotID(helper);
        QVERIFY(b.settled());
        QCOMPARE(b.titles(), QStringList{});
        QCOMPARE(b.host()->filterStatus(), QString("inProgress"));
        b.app.session().roster()->setCurrentBotID(bot);
        QVERIFY(WindowDriver::waitUntil([&] { return b.titles() == QStringList{"Write the parser"}; }));

        QVERIFY2(watch->fault().isEmpty(), qPrintable(watch->fault()));
        QVERIFY(watch->changes() > 0);
        watch.reset();

        QVERIFY2(b.app.restart(), qPrintable(b.app.failure()));
        b.app.session().roster()->setCurrentBotID(bot);
        QVERIFY(b.open());
        QVERIFY(WindowDriver::waitUntil([&] { return b.titles() == QStringList{"Write the parser"}; }));
        QCOMPARE(b.statusOf("Write the parser"), QString("inProgress"));
    }

    void theLatestReplysTaskLinesBecomeCardsOnce() {
        Board b;
        QVERIFY2(b.app.start(), qPrintable(b.app.failure()));
        b.newBot("Coder");
        b.newBot("Lead");
        QVERIFY(b.open());
        // A new bot's greeting may be a reply; an emptied conversation has none.
        b.app.settle();
        QVERIFY(WindowDriver::waitUntil([&] { return !b.app.session().conversation()->isStreaming(); }));
        b.app.send("/clear");
        QVERIFY(WindowDriver::waitUntil([&] { return b.app.session().conversation()->messages().empty(); }));
        QVERIFY(b.click("board.extract"));
        QCOMPARE(b.host()->bannerNotice(), QString("当前对话尚无 AI 回复，请先在对话中生成任务拆解。"));

        QVERIFY(b.exchange("Split the goal", "计划如下：\n- [ ] @Coder 写解析器\n- [x] 定义接口\n"
                                             "1. 补充测试用例\n普通的一行\n"));
        QVERIFY(b.click("board.extract"));
        QCOMPARE(b.host()->bannerNotice(), QString("已从最新回复拆解导入 3 项子任务。"));
        QCOMPARE(b.titles(), (QStringList{"写解析器", "定义接口", "补充测试用例"}));
        QCOMPARE(b.card("写解析器")->assigneeName, QString("Coder"));
        QCOMPARE(b.statusOf("定义接口"), QString("done"));
        QCOMPARE(b.text("board.notice"), b.host()->bannerNotice());
        shootLightAndDark(b.app, "task-board-extracted");

        // The same reply again adds nothing and keeps the cards as they are.
        QVERIFY(b.click(QStringLiteral("board.status.") + b.idOf("补充测试用例")));
        QVERIFY(b.click("board.extract"));
        QCOMPARE(b.host()->bannerNotice(), QString("最新回复中的任务均已在看板中。"));
        QCOMPARE(b.titles().size(), 3);
        QCOMPARE(b.statusOf("补充测试用例"), QString("inProgress"));

        // A reply without list items leaves the board alone.
        QVERIFY(b.exchange("And now?", "没有列表。"));
        QVERIFY(b.click("board.extract"));
        QCOMPARE(b.host()->bannerNotice(),
                 QString("未在最新回复中识别到列表项（支持 `- [ ]` / `1.` / `-` 列表）。"));
        QCOMPARE(b.titles().size(), 3);
        QVERIFY(b.click("board.closeNotice"));
        QCOMPARE(b.host()->bannerNotice(), QString());

        // Dispatch addresses the assignee and moves the card to in progress.
        b.app.model().enqueue(ModelScript::text({"好的"}));
        QVERIFY(b.click(QStringLiteral("board.dispatch.") + b.idOf("写解析器")));
        QCOMPARE(b.statusOf("写解析器"), QString("inProgress"));
        QVERIFY2(b.sentToModel("@Coder 请认领并执行看板任务：写解析器", "好的"),
                 qPrintable(b.lastModelRequest()));
    }

    void theDecompositionRequestGoesToTheBotAndSaysSo() {
        Board b;
        QVERIFY2(b.app.start(), qPrintable(b.app.failure()));
        b.newBot("Solo");
        QVERIFY(b.open());
        b.app.session().composer()->setDraft("something typed before");
        b.app.model().enqueue(ModelScript::text({"- [ ] 第一步"}));
        QVERIFY(b.click("board.decompose"));
        QCOMPARE(b.host()->bannerNotice(),
                 QString("已发送拆解指令，待回复完成后点击右上角「拆解」即可一键入板。"));
        QVERIFY2(b.sentToModel("请帮我把当前目标拆解为 3-5 个可并行执行的子任务清单", "- [ ] 第一步"),
                 qPrintable(b.lastModelRequest()));
        QVERIFY(!b.lastModelRequest().contains("something typed before"));
        QVERIFY(b.click("board.extract"));
        QCOMPARE(b.titles(), QStringList{"第一步"});
    }

    // The board file is looked for in every open workspace by its folder,
    // in the order of the tree; a missing one moves on, one that is there
    // but cannot be read ends the search.
    void importTakesTheFirstWorkspaceBoardAndRefusesWhatItCannotRead() {
        Board b;
        QVERIFY2(b.app.start(), qPrintable(b.app.failure()));
        const QString importer = b.newBot("Importer");
        testing::TempDir folders;
        const QString first = QString::fromStdString((folders / "first").string());
        const QString second = QString::fromStdString((folders / "second").string());
        QDir().mkpath(first);
        writeFile(second + "/spec/tasks/BOARD.md", kBoardFile);
        b.app.session().workspaces()->ingestWorkspace(first, false);
        b.app.session().workspaces()->ingestWorkspace(second, false);
        // Both roots listed, so the tree settles before the board opens.
        QVERIFY(WindowDriver::waitUntil([&] {
            const auto& roots = b.app.session().workspaces()->workspaces();
            return roots.size() == 2 && !roots[1].children.empty();
        }));
        b.app.settle();
        QVERIFY(b.open());
        QVERIFY(b.click("board.new"));
        QVERIFY(b.ui().typeInto(QStringLiteral("board.newTitle"), "Replaced by the import"));
        b.ui().key(Qt::Key_Return);
        QVERIFY(b.settled());

        QVERIFY(b.click("board.import"));
        QCOMPARE(b.host()->bannerNotice(),
                 QString("已从工作区 second 的 spec/tasks/BOARD.md 同步 2 项任务。"));
        QCOMPARE(b.titles(), (QStringList{"T-1 · Parser", "T-2B · Docs"}));
        QCOMPARE(b.idOf("T-1 · Parser"), QString("T-1"));
        QCOMPARE(b.statusOf("T-1 · Parser"), QString("inProgress"));
        QCOMPARE(b.statusOf("T-2B · Docs"), QString("done"));
        QCOMPARE(b.card("T-1 · Parser")->lane, QString("lane:core"));
        shootLightAndDark(b.app, "task-board-imported");

        // A board without task rows is refused and the cards stay.
        writeFile(second + "/spec/tasks/BOARD.md", "# Board\n\nNothing planned yet.\n");
        QVERIFY(b.click("board.import"));
        QCOMPARE(b.host()->bannerNotice(), QString("BOARD.md 中未解析到任务行。"));
        QCOMPARE(b.titles().size(), 2);

        // The first workspace's board is there but unreadable (not UTF-8,
        // then not a file): the search ends there and the cards stay.
        writeFile(second + "/spec/tasks/BOARD.md", kBoardFile);
        QVERIFY(b.click(QStringLiteral("board.status.T-1")));
        for (const bool folder : {false, true}) {
            if (folder) {
                QFile::remove(first + "/spec/tasks/BOARD.md");
                QDir().mkpath(first + "/spec/tasks/BOARD.md");
            } else {
                writeFile(first + "/spec/tasks/BOARD.md", "| T-9 | \xff | READY |\n");
            }
            QVERIFY(b.click("board.import"));
            QCOMPARE(b.host()->bannerNotice(), QString("当前工作区未找到 spec/tasks/BOARD.md。"));
            QCOMPARE(b.titles(), (QStringList{"T-1 · Parser", "T-2B · Docs"}));
            QCOMPARE(b.statusOf("T-1 · Parser"), QString("inReview"));
        }
        // Without it the second workspace's board is taken again.
        QDir(first + "/spec").removeRecursively();
        QVERIFY(b.click("board.import"));
        QCOMPARE(b.host()->bannerNotice(),
                 QString("已从工作区 second 的 spec/tasks/BOARD.md 同步 2 项任务。"));
        QCOMPARE(b.statusOf("T-1 · Parser"), QString("inProgress"));

        // A conversation whose bot lives in a workspace reads that
        // workspace's board first, whatever comes first in the tree.
        writeFile(first + "/spec/tasks/BOARD.md", "| T-7 | Elsewhere | READY |\n");
        QVERIFY(b.click("board.import"));
        QCOMPARE(b.titles(), QStringList{"T-7 · Elsewhere"});
        b.app.session().roster()->edits()->moveBotToWorkspace(importer, QStringLiteral("second"));
        b.app.settle();
        QVERIFY(b.click("board.import"));
        QCOMPARE(b.host()->bannerNotice(),
                 QString("已从工作区 second 的 spec/tasks/BOARD.md 同步 2 项任务。"));
        QCOMPARE(b.titles(), (QStringList{"T-1 · Parser", "T-2B · Docs"}));
    }

    // A change whose write fails is not shown as made: the board goes back
    // to what the file holds, the notice says it was not saved, a WARN is
    // logged, and a restart shows the same board. The state folder is made
    // a regular file, which stops every writer, root too.
    void aFailedWriteShowsTheFilesBoardAndSaysSo() {
        Board b;
        QVERIFY2(b.app.start(), qPrintable(b.app.failure()));
        const QString bot = b.newBot("Saver");
        QVERIFY(b.open());
        QVERIFY(b.click("board.new"));
        QVERIFY(b.ui().typeInto(QStringLiteral("board.newTitle"), "Kept"));
        QVERIFY(b.click("board.add"));
        QCOMPARE(b.filedTitles(bot), QStringList{"Kept"});
        const QString kept = b.idOf("Kept");
        const QString assignee = b.card("Kept")->assigneeName;
        QVERIFY(!assignee.isEmpty());

        const QString folder = b.app.homePath() + QStringLiteral("/.mirel");
        const QString aside = folder + QStringLiteral("-kept");
        QVERIFY(QDir().rename(folder, aside));
        writeFile(folder, "not a folder");

        const std::vector<std::pair<const char*, std::function<bool()>>> changes{
            {"advance", [&] { return b.click(QStringLiteral("board.status.") + kept); }},
            {"delete", [&] { return b.click(QStringLiteral("board.delete.") + kept); }},
            {"add",
             [&] {
                 return b.click("board.new") && b.ui().typeInto(QStringLiteral("board.newTitle"), "Lost") &&
                        b.click("board.add");
             }},
            {"assign",
             [&] {
                 return b.click(QStringLiteral("board.assignee.") + kept) && b.click("board.assignee.none");
             }},
        };
        for (const auto& [name, change] : changes) {
            QVERIFY2(change(), name);
            QVERIFY2(WindowDriver::waitUntil([&] { return b.titles() == QStringList{"Kept"}; }), name);
            QCOMPARE(b.statusOf("Kept"), QString("ready"));
            QCOMPARE(b.card("Kept")->assigneeName, assignee);
            // The fixed notice; what failed, with its file, is in the log.
            QCOMPARE(b.text("board.notice"), QStringLiteral("看板未能保存，请稍后重试。"));
            QVERIFY(b.click("board.closeNotice"));
            QCOMPARE(b.host()->bannerNotice(), QString());
        }
        const auto warnings = b.app.events(QStringLiteral("ui.task_board"), QStringLiteral("save_failed"));
        QCOMPARE(int(warnings.size()), int(changes.size()));
        QCOMPARE(warnings.front().level, QString("WARN"));
        QVERIFY(!warnings.front().fields.at(QStringLiteral("reason")).isEmpty());

        // With the folder back, a change is saved and shown as saved.
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().rename(aside, folder));
        QVERIFY(b.click(QStringLiteral("board.status.") + kept));
        QCOMPARE(b.statusOf("Kept"), QString("inProgress"));
        QCOMPARE(b.host()->bannerNotice(), QString());
        QVERIFY2(b.app.restart(), qPrintable(b.app.failure()));
        b.app.session().roster()->setCurrentBotID(bot);
        QVERIFY(b.open());
        QVERIFY(WindowDriver::waitUntil([&] { return b.titles() == QStringList{"Kept"}; }));
        QCOMPARE(b.statusOf("Kept"), QString("inProgress"));
    }

    // A board file with one card that cannot be read (an unknown status)
    // keeps the others, and a change then keeps them on disk.
    void aBoardWithOneUnreadableCardKeepsTheOthers() {
        Board b;
        QVERIFY2(b.app.start(), qPrintable(b.app.failure()));
        const QString bot = b.newBot("Keeper");
        const QJsonObject good1{{"id", "A"}, {"title", "First"}, {"status", "ready"}, {"createdAt", 0.0}};
        const QJsonObject bad{{"id", "B"}, {"title", "Broken"}, {"status", "someday"}, {"createdAt", 0.0}};
        const QJsonObject good2{{"id", "C"}, {"title", "Third"}, {"status", "done"}, {"createdAt", 0.0}};
        writeFile(b.app.homePath() + "/.mirel/task-boards.json",
                  QJsonDocument(QJsonObject{{bot, QJsonArray{good1, bad, good2}}}).toJson());
        QVERIFY(b.open());
        QCOMPARE(b.titles(), (QStringList{"First", "Third"}));
        QVERIFY(b.click("board.status.A"));
        QCOMPARE(b.filedTitles(bot), (QStringList{"First", "Third"}));
        // The file as it was went aside first, and the app's log says so.
        std::vector<LogEvent> aside;
        for (const LogEvent& e : b.app.log().events()) {
            if (e.event == QLatin1String("state.set_aside")) {
                aside.push_back(e);
            }
        }
        QCOMPARE(aside.size(), size_t(1));
        QCOMPARE(aside[0].level, QStringLiteral("WARN"));
        QCOMPARE(aside[0].fields.at(QStringLiteral("file")), QStringLiteral("task-boards.json"));
    }
};

QTEST_MAIN(TaskBoardTest)
#include "tst_task_board.moc"
