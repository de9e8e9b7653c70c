// The chat stage offscreen: transcript, message blocks, cards, approval
// answers, the lightbox, and following the bottom, over a real
// MessageListModel.
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQuickTextDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QWheelEvent>
#include <QtTest>

#include "AppSessionTestSupport.h"
#include "EnvVar.h"
#include "MirelTokens.h"
#include "Preview/MarkdownPage.h"
#include "PreviewViewHarness.h"
#include "Views/ChatMarkdownBody.h"
#include "Views/ChatProcessCards.h"
#include "Views/ChatSegmentWindow.h"
#include "Views/HighlightedCode.h"
#include "Views/MessageBlockRules.h"

using namespace mirel;
using mirel::apptest::PreviewViewHarness;

namespace {

// A session on a temporary HOME for the views to read, with its transcript
// and roster set directly.
struct Session {
    app::testsupport::SessionHome home;
    // Nothing restored behind the test's back: the transcript is what it sets.
    mirel::testing::EnvVar noRestore{"MIREL_DISABLE_STATE_PERSISTENCE", "1"};
    app::testsupport::SessionUnderTest under;

    app::AppSession* operator->() { return under.session.get(); }
    void setMessages(std::vector<ChatMessage> rows) {
        under->conversation()->messagesModel()->setRows(std::move(rows));
    }
    const std::vector<ChatMessage>& messages() { return under->conversation()->messages(); }
    void setBots(std::vector<app::DemoBot> bots, const QString& current) {
        under->roster()->setBots(std::move(bots));
        under->roster()->setCurrentBotID(current);
    }
};

// Loads `qml` with `session` as the views' session.
QQuickItem* load(PreviewViewHarness& h, Session& session, const QString& qml, int width = 900,
                 int height = 700) {
    h.session = session.under.session.get();
    return h.load(qml, width, height);
}

ChatMessage message(const QString& id, ChatRole role, ChatMessageStatus status, const QString& text) {
    return ChatMessage(id, role, status, text);
}

// Writes a `w` by `h` PNG of two colours into `dir` and gives its attachment.
ChatImageAttachment writeImage(const QString& dir, const QString& name, int w, int h, QColor a, QColor b) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            image.setPixelColor(x, y, ((x / 40 + y / 40) % 2) ? a : b);
        }
    }
    const QString path = dir + QLatin1Char('/') + name;
    image.save(path);
    return {name + QStringLiteral("-id"), name, path};
}

ChatProgressStep step(const QString& id, const QString& title, ChatProgressStepStatus status,
                      std::optional<int64_t> started = std::nullopt,
                      std::optional<int64_t> completed = std::nullopt,
                      std::optional<QString> detail = std::nullopt) {
    return ChatProgressStep{id, title, detail, status, started, completed};
}

// A transcript with every kind of entry: prose with inline marks, code,
// a table, a diagram, images, tool steps, approvals in each state, a failed
// and a stopped reply, a pass line and a reply still streaming.
std::vector<ChatMessage> mixedTranscript(const QString& imageDir) {
    const int64_t t0 = 1'700'000'000'000;
    std::vector<ChatMessage> out;
    const auto img1 =
        writeImage(imageDir, "architecture-overview.png", 640, 400, QColor(0x3b82f6), QColor(0x93c5fd));
    const auto img2 = writeImage(imageDir, "screenshot-2.png", 480, 480, QColor(0x10b981), QColor(0xa7f3d0));
    const auto img3 = writeImage(imageDir, "diagram-3.png", 800, 300, QColor(0xf59e0b), QColor(0xfde68a));
    out.push_back(ChatMessage("m1", ChatRole::user, ChatMessageStatus::sent,
                              "帮我看一下这个项目的结构，顺便把 README 里的安装步骤整理成表格。"));
    ChatMessage a1(
        "m2", ChatRole::assistant, ChatMessageStatus::done,
        "## 项目结构\n\n这个仓库分成 **三层**：界面、*会话* 和 `MirelKit` 逻辑库。"
        "关键路径上 ==不要阻塞主线程==，~~旧的同步读取~~ 已经移除。\n\n"
        "- `App/` 应用与视图\n- `MirelKit/` 无窗口的逻辑\n- `mirel-server/` 引擎\n\n"
        "| 步骤 | 命令 | 说明 |\n|---|---|---|\n| 1 | `scripts/setup` | 安装依赖 |\n"
        "| 2 | `cmake --preset default` | 配置 |\n| 3 | `cmake --build --preset default` | 构建 |\n\n"
        "```cpp\n// Entry point\nint main(int argc, char** argv) {\n    QGuiApplication app(argc, argv);\n"
        "    return app.exec(); // 42\n}\n```\n\n"
        "```mermaid\nflowchart LR\n  A[视图] --> B[会话] --> C[引擎]\n```\n\n> "
        "注意：引擎与界面只通过协议通信。");
    a1.startedAtMs = t0;
    a1.completedAtMs = t0 + 42'500;
    a1.toolSummary = QStringLiteral("读取 3 个文件");
    a1.progressSteps = std::vector<ChatProgressStep>{
        step("s1", "read_file README.md", ChatProgressStepStatus::done, t0 + 1000, t0 + 2200),
        step("s2", "read_file CMakeLists.txt", ChatProgressStepStatus::done, t0 + 2300, t0 + 3000),
        step("s3", "bash ls -R App", ChatProgressStepStatus::failed, t0 + 3100, t0 + 9000),
    };
    out.push_back(a1);
    ChatMessage u2("m3", ChatRole::user, ChatMessageStatus::sent, "这是三张截图，帮我看看布局有没有问题");
    u2.attachments = std::vector<ChatImageAttachment>{img1, img2, img3};
    out.push_back(u2);
    ChatMessage a2("m4", ChatRole::assistant, ChatMessageStatus::done, "我先运行一下构建，确认当前状态。");
    a2.approval =
        ApprovalCard{"ap1", "bash", "cmake --build --preset default -j8 && ctest --output-on-failure",
                     ApprovalState::approved};
    a2.startedAtMs = t0 + 60'000;
    a2.completedAtMs = t0 + 125'000;
    out.push_back(a2);
    ChatMessage a3("m5", ChatRole::assistant, ChatMessageStatus::done,
                   "截图里的侧栏宽度正常，单张图片如下：");
    a3.attachments = std::vector<ChatImageAttachment>{img1};
    out.push_back(a3);
    out.push_back(ChatMessage("m6", ChatRole::pass, ChatMessageStatus::done, "Reviewer 跳过了这一轮。"));
    ChatMessage u3("m7", ChatRole::user, ChatMessageStatus::failed, "再试一次部署到测试环境");
    u3.errorText = QStringLiteral("运行时未连接，消息未能送达");
    out.push_back(u3);
    ChatMessage a4("m8", ChatRole::assistant, ChatMessageStatus::stopped, "好的，我开始写入配置文件……");
    a4.senderName = QStringLiteral("Builder");
    a4.senderRole = QStringLiteral("工程师");
    out.push_back(a4);
    ChatMessage a5("m9", ChatRole::assistant, ChatMessageStatus::failed, "");
    a5.errorText = QStringLiteral("NETWORK_OFFLINE");
    a5.toolSummary = QStringLiteral("   ");
    out.push_back(a5);
    out.push_back(
        ChatMessage("m10", ChatRole::user, ChatMessageStatus::sent, "把 config/app.toml 里的端口改成 8080"));
    ChatMessage a6("m11", ChatRole::assistant, ChatMessageStatus::streaming,
                   "我需要修改 `config/app.toml`，请确认：");
    a6.startedAtMs = QDateTime::currentMSecsSinceEpoch() - 65'000;
    a6.approval = ApprovalCard{"ap2", "write_file", "config/app.toml\n- port = 3000\n+ port = 8080",
                               ApprovalState::pending};
    a6.progressSteps = std::vector<ChatProgressStep>{
        step("t1", "read_file config/app.toml", ChatProgressStepStatus::done, t0, t0 + 800),
        step("t2", "write_file config/app.toml", ChatProgressStepStatus::inProgress,
             QDateTime::currentMSecsSinceEpoch() - 4000, std::nullopt, QStringLiteral("等待批准")),
    };
    out.push_back(a6);
    return out;
}

QVariantMap imageMap(const ChatImageAttachment& a) {
    return {{"id", a.id}, {"fileName", a.fileName}, {"path", a.path}};
}

// A lightbox bound to the stand-in session's state, writing back to it.
QString lightboxQml() {
    return QStringLiteral(
        "ChatImageLightboxView { anchors.fill: parent; state: parent.session.composer.lightbox.state; "
        "onSelectRequested: index => parent.session.composer.lightbox.selectImage(index); "
        "onCloseRequested: parent.session.composer.lightbox.close() }");
}

QString stageQml() {
    return QStringLiteral("ChatStageView { anchors.fill: parent; session: parent.session }");
}

// `count` alternating user and assistant lines named <prefix>0, <prefix>1, ...
std::vector<ChatMessage> conversation(int count, const QString& prefix = QStringLiteral("m")) {
    std::vector<ChatMessage> out;
    for (int i = 0; i < count; ++i) {
        const bool user = i % 2 == 0;
        out.push_back(ChatMessage(
            prefix + QString::number(i), user ? ChatRole::user : ChatRole::assistant,
            user ? ChatMessageStatus::sent : ChatMessageStatus::done,
            user ? QStringLiteral("Question %1?").arg(i)
                 : QStringLiteral("Answer %1 with **bold** words and a second sentence.").arg(i)));
    }
    return out;
}

QQuickItem* transcript(PreviewViewHarness& h) {
    return h.one("chat.transcript");
}

double distanceFromBottom(PreviewViewHarness& h) {
    QQuickItem* list = transcript(h);
    return list ? list->property("distanceFromBottom").toDouble() : -1;
}

// Turns the mouse wheel over the transcript: positive `dy` scrolls up.
void wheel(PreviewViewHarness& h, int dy) {
    const QPointF at(h.window->width() / 2.0, h.window->height() / 3.0);
    QWheelEvent event(at, h.window->mapToGlobal(at), QPoint(0, dy), QPoint(0, dy), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // The view reads the wheel's speed from the events' times.
    static QElapsedTimer clock;
    if (!clock.isValid()) {
        clock.start();
    }
    event.setTimestamp(quint64(clock.elapsed()) + 1000);
    QCoreApplication::sendEvent(h.window.get(), &event);
    QTest::qWait(50);
}

// The copy button of `block` (a message body) puts exactly `text` on the
// clipboard.
bool copyButtonCopies(QQuickItem* block, const QString& text) {
    QGuiApplication::clipboard()->clear();
    return QMetaObject::invokeMethod(block, "copyText") && QGuiApplication::clipboard()->text() == text;
}

// Moves the transcript to the start of `block`'s message: the wheel lets the
// view go from the bottom, then it is moved there.
bool moveToTheMessageStart(PreviewViewHarness& h, QQuickItem* block) {
    QObject* follow = h.one("panel.chat.stage")->property("scrollState").value<QObject*>();
    wheel(h, 600);
    QQuickItem* list = transcript(h);
    if (!QTest::qWaitFor([&] { return !follow->property("isPinnedToBottom").toBool(); }) ||
        !QTest::qWaitFor([&] { return !list->property("moving").toBool(); })) {
        return false;
    }
    list->setProperty("contentY", block->parentItem()->y() - 10);
    return true;
}

// The window in light and then dark, as <name>-light.png and
// <name>-dark.png under $MIREL_SCREENSHOT_DIR (else /tmp); the appearance
// then follows the system again.
void grabLightAndDark(PreviewViewHarness& h, const QString& name) {
    const QString dir = qEnvironmentVariable("MIREL_SCREENSHOT_DIR", QStringLiteral("/tmp"));
    for (bool dark : {false, true}) {
        mirel::design::MirelTokensQml::shared()->setAppearanceOverride(
            dark ? mirel::design::MirelTokensQml::ForceDark : mirel::design::MirelTokensQml::ForceLight);
        QTest::qWait(50);
        h.window->grabWindow().save(dir + "/" + name + (dark ? "-dark.png" : "-light.png"));
    }
    mirel::design::MirelTokensQml::shared()->setAppearanceOverride(
        mirel::design::MirelTokensQml::FollowSystem);
}

// Drags the transcript down by `dy` points (its content moves down: up the
// transcript).
void drag(PreviewViewHarness& h, int dy) {
    QPoint at(h.window->width() / 2, h.window->height() / 4);
    QTest::mousePress(h.window.get(), Qt::LeftButton, {}, at);
    for (int i = 1; i <= 10; ++i) {
        QTest::mouseMove(h.window.get(), at + QPoint(0, dy * i / 10), 16);
    }
    QTest::mouseRelease(h.window.get(), Qt::LeftButton, {}, at + QPoint(0, dy), 16);
    QTest::qWait(50);
}

void hover(PreviewViewHarness& h, QQuickItem* item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, 10));
    QTest::mouseMove(h.window.get(), centre.toPoint());
    QCoreApplication::processEvents();
}

// Clicks the middle of `item`.
void click(PreviewViewHarness& h, QQuickItem* item) {
    QVERIFY2(item, "no item to click");
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(h.window.get(), Qt::LeftButton, {}, centre.toPoint());
    QCoreApplication::processEvents();
}

} // namespace

class ChatStageTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A view's script error is a fault of the view, whichever test meets it.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("TypeError|ReferenceError"))); }

    void screenshots_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void screenshots() {
        QFETCH(bool, dark);
        mirel::design::MirelTokensQml::shared()->setAppearanceOverride(
            dark ? mirel::design::MirelTokensQml::ForceDark : mirel::design::MirelTokensQml::ForceLight);
        QTemporaryDir images;
        Session session;
        PreviewViewHarness h;
        session.setMessages(mixedTranscript(images.path()));
        QVERIFY(load(h, session, stageQml(), 900, 2600));
        QTRY_VERIFY(h.one("chat.message.m11"));
        // The tool steps of the finished and of the streaming reply, unfolded.
        for (const char* id : {"chat.message.m2", "chat.message.m11"}) {
            click(h, h.one("chat.thinkingProcessCard.header", h.one(id)));
        }
        QTest::qWait(400);
        QVERIFY(h.one("chat.thinkingProcessCard.stepTitle", h.one("chat.message.m2")));
        const QString dir = qEnvironmentVariable("MIREL_SCREENSHOT_DIR", QStringLiteral("/tmp"));
        const QImage shot = h.window->grabWindow();
        const QString name = dir + (dark ? "/chat-transcript-dark" : "/chat-transcript-light");
        shot.save(name + ".png");
        // Halves at full size, for looking at the details.
        shot.copy(0, 0, shot.width(), shot.height() / 2).save(name + "-top.png");
        shot.copy(0, shot.height() / 2, shot.width(), shot.height() / 2).save(name + "-bottom.png");
        mirel::design::MirelTokensQml::shared()->setAppearanceOverride(
            mirel::design::MirelTokensQml::FollowSystem);
    }
    // --- Texts the cards and blocks work out ---

    void durationText_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0s";
        QTest::newRow("under a second") << qint64(999) << "0s";
        QTest::newRow("seconds") << qint64(42'500) << "42s";
        QTest::newRow("just under a minute") << qint64(59'999) << "59s";
        QTest::newRow("a minute") << qint64(60'000) << "1m";
        QTest::newRow("minute and seconds") << qint64(65'000) << "1m 5s";
        QTest::newRow("two minutes") << qint64(120'000) << "2m";
        QTest::newRow("no hour unit") << qint64(3'661'000) << "61m 1s";
        QTest::newRow("slightly negative") << qint64(-999) << "0s";
        QTest::newRow("negative") << qint64(-5'000) << "0s";
    }
    void durationText() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        const int64_t from = 1'700'000'000'000;
        QCOMPARE(app::ThinkingProcessCard::formatDuration(from, from + ms), text);
    }
    void durationTextOfFarApartStamps() {
        // Far-apart stamps wrap instead of overflowing.
        QCOMPARE(app::ThinkingProcessCard::formatDuration(std::numeric_limits<int64_t>::max(),
                                                          std::numeric_limits<int64_t>::min()),
                 "0s");
    }

    void headline_data() {
        QTest::addColumn<bool>("streaming");
        QTest::addColumn<QVariant>("started");
        QTest::addColumn<QVariant>("completed");
        QTest::addColumn<QVariant>("summary");
        QTest::addColumn<QString>("headline");
        const QVariant none;
        const qint64 t = 1'700'000'000'000;
        QTest::newRow("streaming, no start") << true << none << none << none << "思考中…";
        QTest::newRow("done 42.5 s") << false << QVariant(t) << QVariant(t + 42'500) << none << "已运行 42s";
        QTest::newRow("end before start")
            << false << QVariant(t) << QVariant(t - 1) << QVariant("读取文件") << "执行过程 · 读取文件";
        QTest::newRow("blank summary") << false << none << none << QVariant("   ") << "已思考";
        QTest::newRow("summary kept as written")
            << false << none << none << QVariant("  两步") << "执行过程 ·   两步";
        QTest::newRow("nothing known") << false << none << none << none << "已思考";
    }
    void headline() {
        QFETCH(bool, streaming);
        QFETCH(QVariant, started);
        QFETCH(QVariant, completed);
        QFETCH(QVariant, summary);
        QFETCH(QString, headline);
        app::ChatProcessCardsQml cards;
        const QVariant elapsed = cards.stillElapsedText(streaming, started, completed);
        QCOMPARE(cards.headlineText(streaming, elapsed, summary, QVariantList{}), headline);
    }
    void headlineNamesTheLastRunningStep() {
        const std::vector<ChatProgressStep> steps{
            step("a", "first", ChatProgressStepStatus::inProgress),
            step("b", "second", ChatProgressStepStatus::inProgress),
            step("c", "third", ChatProgressStepStatus::done),
        };
        using app::ThinkingProcessCard::headlineText;
        QCOMPARE(headlineText(true, std::nullopt, std::nullopt, steps), "思考中… · second");
        QCOMPARE(headlineText(true, QStringLiteral("1m 5s"), std::nullopt, steps), "运行中 · 1m 5s · second");
        QCOMPARE(headlineText(false, std::nullopt, std::nullopt, steps), "已思考");
    }

    void toolChip_data() {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("chip");
        QTest::newRow("bash any case") << "Run BASH script"
                                       << "bash";
        QTest::newRow("command") << "执行命令 ls"
                                 << "bash";
        QTest::newRow("write") << "Write config"
                               << "write_file";
        QTest::newRow("写入") << "写入 README"
                              << "write_file";
        QTest::newRow("anything else") << "look at src/"
                                       << "read_file";
    }
    void toolChip() {
        QFETCH(QString, summary);
        QFETCH(QString, chip);
        QCOMPARE(app::ToolStepCard::toolChipLabel(summary), chip);
    }

    void replyQuote() {
        using namespace app::MessageBlockRules;
        const app::DemoBot bot("b1", "Atlas", false, app::MirelBotStatus::idle, "", {}, "", "#22C98A");
        QCOMPARE(replyAuthor(ChatRole::user, QStringLiteral("x"), bot), "我");
        QCOMPARE(replyAuthor(ChatRole::assistant, QString(), bot), "");
        QCOMPARE(replyAuthor(ChatRole::assistant, std::nullopt, bot), "Atlas");
        QCOMPARE(replyAuthor(ChatRole::assistant, std::nullopt, std::nullopt), "Mirel");
        // 100 characters with line feeds: the first 48, line feeds as spaces,
        // nothing appended; an emoji counts as one character.
        QString text;
        for (int i = 0; i < 10; ++i) {
            text += QStringLiteral("abcdefghi\n");
        }
        QCOMPARE(replyExcerpt(text), QStringLiteral("abcdefghi abcdefghi abcdefghi abcdefghi abcdefgh"));
        const QString family = QStringLiteral("👨‍👩‍👧");
        QCOMPARE(replyExcerpt(family.repeated(50)), family.repeated(48));
    }

    void resolvedAssistant() {
        using namespace app::MessageBlockRules;
        const app::DemoBot group("g1", "Team", true, app::MirelBotStatus::idle, "", {}, "", "#8E8E93");
        const app::DemoBot a("b1", "Atlas", false, app::MirelBotStatus::idle, "", {}, "", "#22C98A");
        const app::DemoBot b("b2", "Builder", false, app::MirelBotStatus::idle, "", {}, "", "#0EA5E9");
        const std::vector<app::DemoBot> bots{group, a, b};
        // A known sender wins; case matters.
        QCOMPARE(resolvedAssistantBot(bots, QStringLiteral("Builder"), true, group)->id, "b2");
        // In a group, a reply that names no bot is no other bot's: it is
        // signed with the group's own name, never by the roster's first bot.
        QVERIFY(!resolvedAssistantBot(bots, QStringLiteral("builder"), true, group));
        QVERIFY(!resolvedAssistantBot(bots, std::nullopt, true, group));
        QCOMPARE(
            resolvedAssistantName(std::nullopt, resolvedAssistantBot(bots, std::nullopt, true, group), group),
            "Team");
        // Outside a group the current bot.
        QCOMPARE(resolvedAssistantBot(bots, std::nullopt, false, a)->id, "b1");
        QVERIFY(!resolvedAssistantBot(bots, std::nullopt, false, std::nullopt));
        // A group of groups only: no bot, and the group's own name.
        QVERIFY(!resolvedAssistantBot({group}, QStringLiteral("Ghost"), true, group));
        QCOMPARE(resolvedAssistantName(std::nullopt, std::nullopt, group), "Team");
        QCOMPARE(resolvedAssistantName(QStringLiteral("Ghost"), a, group), "Ghost");
        QCOMPARE(resolvedAssistantName(QString(), a, group), "Atlas");
        QCOMPARE(resolvedAssistantName(std::nullopt, std::nullopt, std::nullopt), "Mirel");
    }

    // --- Reply bodies ---

    void bodyIsCachedPerMessageAndText() {
        namespace S = app::ChatMarkdownSegments;
        const S::Look look{false, QColor(0x6E6E73)};
        std::vector<app::MarkdownSegment> scratch;
        const QString text = QStringLiteral("# Plan\n\nFirst *step*.\n\n```js\nlet a = 1\n```\n\nMore");
        const S::Counters before = S::counters();
        const auto first = S::cachedSegments("m-cache", text, look, scratch);
        QCOMPARE(S::counters().blocksDrawn - before.blocksDrawn, 4);
        // The same message and text again: nothing parsed, nothing drawn.
        const S::Counters again = S::counters();
        QCOMPARE(S::cachedSegments("m-cache", text, look, scratch), first);
        QCOMPARE(S::counters().renderings, again.renderings);
        // A delta draws only the block it changed.
        const auto grown = S::cachedSegments("m-cache", text + " words", look, scratch);
        QCOMPARE(S::counters().blocksDrawn - again.blocksDrawn, 1);
        QCOMPARE(grown.size(), first.size());
        QCOMPARE(grown[0], first[0]);
        QCOMPARE(grown[1], first[1]);
        QVERIFY(grown[2] != first[2]);
        // Another look draws everything again.
        const S::Counters dark = S::counters();
        S::cachedSegments("m-cache", text + " words", S::Look{true, QColor(0x98989D)}, scratch);
        QCOMPARE(S::counters().blocksDrawn - dark.blocksDrawn, 4);
    }

    void longProseSplitsIntoRunsThatStayPut() {
        namespace S = app::ChatMarkdownSegments;
        QString text;
        for (int i = 0; i < 100; ++i) {
            text += QStringLiteral("Paragraph %1 with enough words to add up to a long reply over time.\n\n")
                        .arg(i);
        }
        const S::Look look{false, QColor(0x6E6E73)};
        const S::Rendering first = S::render(text, look);
        QVERIFY(first.segments.size() >= 2);
        for (const app::MarkdownSegment& segment : first.segments) {
            QCOMPARE(segment.kind, "prose");
        }
        // Streaming on changes only the last run.
        const S::Rendering next = S::render(text + QStringLiteral("Paragraph 100 grows"), look, &first);
        QCOMPARE(next.segments.size(), first.segments.size());
        for (size_t i = 0; i + 1 < first.segments.size(); ++i) {
            QCOMPARE(next.segments[i], first.segments[i]);
        }
        QVERIFY(next.segments.back() != first.segments.back());
    }

    // A reply rendered as it streamed in, each step from the last, ends as
    // the same text rendered at once: the same rows, the same runs.
    void aStreamedBodyEndsAsTheTextRenderedAtOnce_data() {
        QTest::addColumn<QString>("text");
        QString longProse;
        for (int i = 0; i < 30; ++i) {
            longProse +=
                QStringLiteral("Paragraph %1 has **bold** and `code` words, enough of them to make the "
                               "reply long once thirty of them are in.\n\n")
                    .arg(i);
        }
        QTest::newRow("prose over several runs") << longProse;
        QTest::newRow("code that opens and closes")
            << QStringLiteral("Before\n\n```cpp\nint a = 1;\nint b = 2;\n```\n\nAfter the code, *done*.");
        QTest::newRow("a list, a quote and a table") << QStringLiteral(
            "# Title\n\n- one\n- two\n- three\n\n> quoted\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n"
            "1. first\n2. second");
        QTest::newRow("empty and blank paragraphs") << QStringLiteral("\n\n  \n\nText\n\n\n\n**\n\nEnd");
        QTest::newRow("prose runs around code")
            << longProse + QStringLiteral("```\nplain\n```\n") + longProse.left(900);
        QString longCode;
        for (int i = 0; i < 150; ++i) {
            longCode += QStringLiteral("let value%1 = \"text\" // line %1\n").arg(i);
        }
        QTest::newRow("a code block cut into parts")
            << QStringLiteral("Before\n\n```swift\n") + longCode + QStringLiteral("```\n\nAfter the code.");
    }
    void aStreamedBodyEndsAsTheTextRenderedAtOnce() {
        QFETCH(QString, text);
        namespace S = app::ChatMarkdownSegments;
        const S::Look look{false, QColor(0x6E6E73)};
        const S::Rendering whole = S::render(text, look);
        // In steps of a few characters, and of a line at a time.
        for (const qsizetype step : {qsizetype(7), qsizetype(-1)}) {
            S::Rendering streamed = S::render(QString(), look);
            for (qsizetype at = 0; at < text.size();) {
                at = step > 0 ? std::min(text.size(), at + step) : text.indexOf(QLatin1Char('\n'), at + 1);
                at = at < 0 ? text.size() : at;
                streamed = S::render(text.left(at), look, &streamed);
            }
            QCOMPARE(streamed.segments.size(), whole.segments.size());
            for (size_t i = 0; i < whole.segments.size(); ++i) {
                QCOMPARE(streamed.segments[i], whole.segments[i]);
            }
            QCOMPARE(streamed.segmentBlocks, whole.segmentBlocks);
        }
    }

    // While it follows frames, a body shows its first text at once and each
    // later one when it is told to catch up, or when it stops following.
    void aStreamingBodyTakesItsTextOncePerFrame() {
        app::ChatMarkdownBody body;
        body.classBegin();
        body.setFollowsFrames(true);
        body.setContent(QVariant::fromValue(app::MessageTextValue{QStringLiteral("First")}));
        body.componentComplete();
        auto shown = [&] {
            return body.segments()->rows().empty() ? QString()
                                                   : body.segments()->rows()[0].paragraphs.join(QString());
        };
        QVERIFY(shown().contains("First"));
        QVERIFY(!body.behind());
        QSignalSpy behindChanged(&body, &app::ChatMarkdownBody::behindChanged);
        body.setContent(QVariant::fromValue(app::MessageTextValue{QStringLiteral("First words")}));
        body.setContent(QStringLiteral("First words and more"));
        QVERIFY(body.behind());
        QVERIFY(!shown().contains("words"));
        body.catchUp();
        QVERIFY(!body.behind());
        QVERIFY(shown().contains("First words and more"));
        QCOMPARE(behindChanged.size(), 2);
        body.setText(QStringLiteral("First words and more, done"));
        QVERIFY(body.behind());
        body.setFollowsFrames(false);
        QVERIFY(!body.behind());
        QVERIFY(shown().contains("done"));
        body.setText(QStringLiteral("Edited"));
        QVERIFY(shown().contains("Edited"));
    }

    // --- Cards ---

    void thinkingCardFoldsEarlierSteps_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("folded");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("five") << 5 << QString()
                              << QStringList{"step 1", "step 2", "step 3", "step 4", "step 5"};
        QTest::newRow("six") << 6 << "已折叠较早的 1 个步骤"
                             << QStringList{"step 2", "step 3", "step 4", "step 5", "step 6"};
        QTest::newRow("eight") << 8 << "已折叠较早的 3 个步骤"
                               << QStringList{"step 4", "step 5", "step 6", "step 7", "step 8"};
    }
    void thinkingCardFoldsEarlierSteps() {
        QFETCH(int, count);
        QFETCH(QString, folded);
        QFETCH(QStringList, shown);
        QVariantList steps;
        for (int i = 1; i <= count; ++i) {
            steps << QVariantMap{
                {"id", QString::number(i)}, {"title", QStringLiteral("step %1").arg(i)}, {"status", "done"}};
        }
        Session session;
        PreviewViewHarness h;
        QVERIFY(load(h, session, "ThinkingProcessCardView { width: 500 }"));
        QQuickItem* card = h.one("chat.thinkingProcessCard");
        QVERIFY(card);
        card->setProperty("progressSteps", steps);
        QCOMPARE(card->property("headline").toString(), "已思考");
        // Collapsed: no detail.
        QVERIFY(h.all("chat.thinkingProcessCard.stepTitle").isEmpty());
        click(h, h.one("chat.thinkingProcessCard.header"));
        QVERIFY(card->property("expanded").toBool());
        auto titles = [&] {
            QStringList out;
            for (QQuickItem* t : h.all("chat.thinkingProcessCard.stepTitle")) {
                out << t->property("text").toString();
            }
            return out;
        };
        QTRY_COMPARE(titles(), shown);
        QQuickItem* fold = h.one("chat.thinkingProcessCard.folded");
        QCOMPARE(fold ? fold->property("text").toString() : QString(), folded);
        click(h, h.one("chat.thinkingProcessCard.header"));
        QVERIFY(!card->property("expanded").toBool());
    }

    // A step row that changes while the card is open (running, then done)
    // shows its whole title, and the card grows around it.
    void anOpenCardFollowsItsStepsChanges() {
        Session session;
        PreviewViewHarness h;
        QVERIFY(load(h, session, "ThinkingProcessCardView { width: 460; isStreaming: true }"));
        QQuickItem* card = h.one("chat.thinkingProcessCard");
        QVERIFY(card);
        click(h, h.one("chat.thinkingProcessCard.header"));
        QVERIFY(card->property("expanded").toBool());
        const auto setStep = [&](const QString& title, const QString& status) {
            card->setProperty("progressSteps",
                              QVariantList{QVariantMap{{"id", "s1"}, {"title", title}, {"status", status}}});
        };
        setStep("write_file", "in_progress");
        QTest::qWait(300);
        setStep("write_file", "done");
        card->setProperty("isStreaming", false);
        QTest::qWait(300);
        QQuickItem* title = h.one("chat.thinkingProcessCard.stepTitle");
        QVERIFY(title);
        QVERIFY2(!title->property("truncated").toBool(),
                 qPrintable(QStringLiteral("%1 of %2").arg(title->width()).arg(title->implicitWidth())));
        QQuickItem* holder = h.one("chat.thinkingProcessCard.detailHolder");
        QQuickItem* detail = h.one("chat.thinkingProcessCard.detail");
        QCOMPARE(holder->height(), detail->height());
        const QRectF row = title->mapRectToItem(detail, QRectF(0, 0, title->width(), title->height()));
        QVERIFY2(row.bottom() < detail->height(),
                 qPrintable(QStringLiteral("%1 in %2").arg(row.bottom()).arg(detail->height())));
    }

    void thinkingCardTicksWhileStreaming() {
        Session session;
        PreviewViewHarness h;
        QVERIFY(load(h, session, "ThinkingProcessCardView { width: 500; isStreaming: true }"));
        QQuickItem* card = h.one("chat.thinkingProcessCard");
        QVERIFY(card);
        card->setProperty("startedAtMs", double(QDateTime::currentMSecsSinceEpoch() - 65'000));
        QTRY_COMPARE(card->property("headline").toString(), "运行中 · 1m 5s");
        // The next tick counts on (a loaded machine may skip a second or more).
        QTRY_VERIFY_WITH_TIMEOUT(card->property("headline").toString() != "运行中 · 1m 5s", 2500);
        QVERIFY(QRegularExpression(QStringLiteral("^运行中 · 1m ([6-9]|[1-5][0-9])s$"))
                    .match(card->property("headline").toString())
                    .hasMatch());
        // Ended: the still text, and no more ticking.
        card->setProperty("completedAtMs", card->property("startedAtMs").toDouble() + 42'500);
        card->setProperty("isStreaming", false);
        QCOMPARE(card->property("headline").toString(), "已运行 42s");
    }

    void thinkingCardInformationRows() {
        Session session;
        PreviewViewHarness h;
        QVERIFY(load(h, session,
                     "ThinkingProcessCardView { width: 500; isStreaming: true; modelName: \"M5\"; "
                     "expanded: true }"));
        QQuickItem* card = h.one("chat.thinkingProcessCard");
        QVERIFY(card);
        auto texts = [&] {
            QStringList out;
            for (QQuickItem* t : h.all("chat.thinkingProcessCard.infoText")) {
                out << t->property("text").toString();
            }
            return out;
        };
        auto secondIconIsAccent = [&] {
            const auto icons = h.all("chat.thinkingProcessCard.infoIcon");
            return icons.size() == 2 && icons[1]->property("color").value<QColor>() ==
                                            mirel::design::MirelTokens::Colors::accentPrimary().resolve(
                                                mirel::design::MirelTokensQml::shared()->appearance());
        };
        QCOMPARE(texts(), (QStringList{"模型引擎：M5", "正在结合上下文与工作区工具进行推理…"}));
        QVERIFY(secondIconIsAccent());
        card->setProperty("hasOutputText", true);
        QVERIFY(!secondIconIsAccent());
        card->setProperty("isStreaming", false);
        QCOMPARE(texts(), (QStringList{"模型引擎：M5", "已完成上下文推理与工具调度"}));
        card->setProperty("toolSummary", "读取 2 个文件");
        QCOMPARE(texts(), (QStringList{"模型引擎：M5", "过程记录：读取 2 个文件"}));
    }

    void toolStepCardUnfolds() {
        Session session;
        PreviewViewHarness h;
        QVERIFY(load(h, session,
                     "ToolStepCardView { width: 500; summary: \"写入 config/app.toml\"; isRunning: true }"));
        QCOMPARE(h.one("chat.toolStepCard.chipText")->property("text").toString(), "write_file");
        QCOMPARE(h.one("chat.toolStepCard.status")->property("systemName").toString(), "circle.dotted");
        QVERIFY(h.all("chat.toolStepCard.fullSummary").isEmpty());
        click(h, h.one("chat.toolStepCard.header"));
        QTRY_VERIFY(h.one("chat.toolStepCard.fullSummary"));
        QCOMPARE(h.one("chat.toolStepCard.fullSummary")->property("text").toString(), "写入 config/app.toml");
    }

    void approvalCardAnswers_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("label");
        QTest::newRow("once") << "chat.approval.once"
                              << "approved"
                              << "允许一次";
        QTest::newRow("always") << "chat.approval.always"
                                << "alwaysAllowed"
                                << "始终允许";
        QTest::newRow("deny") << "chat.approval.deny"
                              << "denied"
                              << "拒绝";
    }
    void approvalCardAnswers() {
        QFETCH(QString, button);
        QFETCH(QString, state);
        QFETCH(QString, label);
        Session session;
        PreviewViewHarness h;
        QVERIFY(load(h, session,
                     "ApprovalCardView { width: 500; messageID: \"m1\"; "
                     "card: ({id: \"ap\", tool: \"bash\", command: \"rm -rf build && cmake --build .\", "
                     "state: \"pending\"}) }"));
        QQuickItem* card = h.one("chat.approvalCard");
        QVERIFY(card);
        QCOMPARE(h.all("chat.approval.once").size() + h.all("chat.approval.always").size() +
                     h.all("chat.approval.deny").size(),
                 3);
        QSignalSpy answered(card, SIGNAL(answered(QString, QString)));
        click(h, h.one(button));
        QCOMPARE(answered.size(), 1);
        QCOMPARE(answered[0][0].toString(), "m1");
        QCOMPARE(answered[0][1].toString(), state);
        // The card changes only when its state comes back answered.
        QVERIFY(h.one("chat.approval.once"));
        QVariantMap answeredCard = card->property("card").toMap();
        answeredCard["state"] = state;
        card->setProperty("card", answeredCard);
        QVERIFY(!h.one("chat.approval.once") && !h.one("chat.approval.always") &&
                !h.one("chat.approval.deny"));
        QCOMPARE(h.one("chat.approvalCard.answer")->property("text").toString(), label);
    }

    // An answer given by the keyboard moves the keyboard on to what follows
    // the card once the answers hide, so it does not stay on a hidden button.
    void aKeyboardAnswerHandsTheKeyboardOn() {
        Session session;
        PreviewViewHarness h;
        QVERIFY(load(h, session,
                     "ApprovalCardView { width: 500; messageID: \"m1\"; "
                     "card: ({id: \"ap\", tool: \"bash\", command: \"ls\", state: \"pending\"}) }\n"
                     "TextInput { objectName: \"after\"; y: 300; width: 200; activeFocusOnTab: true }"));
        QQuickItem* card = h.one("chat.approvalCard");
        QQuickItem* deny = h.one("chat.approval.deny");
        QVERIFY(card && deny);
        QSignalSpy answered(card, SIGNAL(answered(QString, QString)));
        deny->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(deny->hasActiveFocus());
        QTest::keyClick(h.window.get(), Qt::Key_Space);
        QTRY_COMPARE(answered.size(), 1);
        QVariantMap answeredCard = card->property("card").toMap();
        answeredCard["state"] = answered[0][1].toString();
        card->setProperty("card", answeredCard);
        QCOMPARE(h.window->activeFocusItem(), h.one("after"));
    }

    void approvalCardWrapsLongCommands() {
        Session session;
        PreviewViewHarness h;
        const QString command = QStringLiteral("x").repeated(400);
        QVERIFY(load(h, session,
                     QStringLiteral("ApprovalCardView { width: 300; card: ({tool: \"bash\", command: \"%1\", "
                                    "state: \"pending\"}) }")
                         .arg(command)));
        QQuickItem* text = h.one("chat.approvalCard.command");
        QCOMPARE(PreviewViewHarness::plainText(text), command);
        QVERIFY(text->height() > 4 * QFontMetricsF(text->property("font").value<QFont>()).height());
        QVERIFY(text->width() <= 300);
    }

    // --- Message blocks ---

    void failedMessagesOfferRetry() {
        Session session;
        PreviewViewHarness h;
        QVERIFY(
            load(h, session,
                 "Column { width: 700\n"
                 "MessageBlockView { width: 700; messageID: \"u\"; role: \"user\"; status: \"failed\"; "
                 "text: \"deploy\"; errorText: \"NETWORK_OFFLINE\" }\n"
                 "MessageBlockView { width: 700; messageID: \"a\"; role: \"assistant\"; status: \"failed\"; "
                 "text: \"\"; errorText: \"NETWORK_OFFLINE\" } }"));
        // The user's line shows the engine's text, the reply only "发送失败".
        QCOMPARE(h.one("chat.failedText", h.one("chat.message.u"))->property("text").toString(),
                 "NETWORK_OFFLINE");
        QQuickItem* replyRow = h.one("chat.assistantFailedRow", h.one("chat.message.a"));
        QVERIFY(replyRow);
        QCOMPARE(replyRow->childItems().first()->property("text").toString(), "发送失败");
        QSignalSpy userRetry(h.one("chat.message.u"), SIGNAL(retryRequested(QString)));
        QSignalSpy replyRetry(h.one("chat.message.a"), SIGNAL(retryRequested(QString)));
        click(h, h.one("chat.retry.u"));
        click(h, h.one("chat.assistantRetry", h.one("chat.message.a")));
        QCOMPARE(userRetry.size(), 1);
        QCOMPARE(userRetry[0][0].toString(), "u");
        QCOMPARE(replyRetry.size(), 1);
        QCOMPARE(replyRetry[0][0].toString(), "a");
    }

    void streamingReplyGrowsInPlace() {
        Session session;
        ChatMessage reply("a", ChatRole::assistant, ChatMessageStatus::streaming, "");
        session.setMessages({message("u", ChatRole::user, ChatMessageStatus::sent, "hi"), reply});
        PreviewViewHarness h;
        QVERIFY(load(h, session, stageQml()));
        QTRY_VERIFY(h.one("chat.message.a"));
        QQuickItem* block = h.one("chat.message.a");
        // Header with a running badge and the thinking card; no body, no dot.
        QVERIFY(h.one("chat.thinkingProcessCard", block));
        QCOMPARE(h.one("chat.botAvatar.badge", block)->property("status").toString(), QString("running"));
        QVERIFY(!h.one("chat.assistantBody", block));
        QVERIFY(!h.one("chat.streamingDot", block));
        // No hover bar while it streams, even under the pointer.
        hover(h, block);
        QCOMPARE(h.one("chat.hoverBar.a")->opacity(), 0.0);
        reply.text = QStringLiteral("Hello");
        session.setMessages({session.messages()[0], reply});
        QTRY_VERIFY(h.one("chat.assistantBody", block));
        QVERIFY(h.one("chat.streamingDot", block));
        QCOMPARE(h.one("chat.message.a"), block);
        reply.status = ChatMessageStatus::done;
        session.setMessages({session.messages()[0], reply});
        QTRY_VERIFY(!h.one("chat.streamingDot", block));
        QVERIFY(!h.one("chat.thinkingProcessCard", block));
        QCOMPARE(h.one("chat.botAvatar.badge", block)->property("status").toString(), QString("idle"));
        hover(h, block);
        QTRY_COMPARE(h.one("chat.hoverBar.a")->opacity(), 1.0);
    }

    // A reply streamed into the stage ends drawn as the same reply shown
    // whole: the same rows of its body, pixel for pixel, in either look.
    void aStreamedReplyEndsAsTheReplyShownWhole_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void aStreamedReplyEndsAsTheReplyShownWhole() {
        QFETCH(bool, dark);
        mirel::design::MirelTokensQml::shared()->setAppearanceOverride(
            dark ? mirel::design::MirelTokensQml::ForceDark : mirel::design::MirelTokensQml::ForceLight);
        const auto followSystem = qScopeGuard([] {
            mirel::design::MirelTokensQml::shared()->setAppearanceOverride(
                mirel::design::MirelTokensQml::FollowSystem);
        });
        const QString shots = qEnvironmentVariable("MIREL_SCREENSHOT_DIR", QStringLiteral("/tmp")) +
                              (dark ? "/chat-streamed-dark" : "/chat-streamed-light");
        const QString text = QStringLiteral(
            "Here is the plan, with **bold** words and a [link](https://example.invalid/a).\n\n"
            "- first step\n- second step\n\n```cpp\nint main() {\n    return 0; // done\n}\n```\n\n"
            "A last paragraph after the code, long enough to wrap over more than one line of the bubble.");
        Session session;
        std::vector<ChatMessage> rows = {
            message("u", ChatRole::user, ChatMessageStatus::sent, "plan it"),
            message("whole", ChatRole::assistant, ChatMessageStatus::done, text),
            message("streamed", ChatRole::assistant, ChatMessageStatus::streaming, ""),
        };
        session.setMessages(rows);
        PreviewViewHarness h;
        QVERIFY(load(h, session, stageQml(), 900, 1400));
        QTRY_VERIFY(h.one("chat.message.streamed"));
        for (qsizetype at = 0; at < text.size(); at += 9) {
            rows.back().text = text.left(at);
            session.setMessages(rows);
            QCoreApplication::processEvents();
            QTest::qWait(2);
            if (at == 135) { // inside the code block
                QTest::qWait(100);
                h.window->grabWindow().save(shots + "-streaming.png");
            }
        }
        rows.back().text = text;
        rows.back().status = ChatMessageStatus::done;
        rows.back().completedAtMs = rows[1].completedAtMs;
        session.setMessages(rows);
        QQuickItem* whole = h.one("chat.assistantBody", h.one("chat.message.whole"));
        QQuickItem* streamed = h.one("chat.assistantBody", h.one("chat.message.streamed"));
        QVERIFY(whole && streamed);
        QTRY_COMPARE(streamed->height(), whole->height());
        auto segmentsOf = [](QQuickItem* item) {
            auto* body = item->findChild<app::ChatMarkdownBody*>();
            return body ? body->segments()->rows() : std::vector<app::MarkdownSegment>{};
        };
        QVERIFY(!segmentsOf(whole).empty());
        QCOMPARE(segmentsOf(streamed), segmentsOf(whole));
        QCOMPARE(streamed->width(), whole->width());
        QTest::qWait(50);
        const QImage shot = h.window->grabWindow();
        shot.save(shots + ".png");
        auto pixelsOf = [&](QQuickItem* item) {
            return shot.copy(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toRect());
        };
        QCOMPARE(pixelsOf(streamed), pixelsOf(whole));
    }

    void passLineHasNoActions() {
        Session session;
        session.setMessages({message("p", ChatRole::pass, ChatMessageStatus::done, "skipped")});
        PreviewViewHarness h;
        QVERIFY(load(h, session, stageQml()));
        QTRY_VERIFY(h.one("chat.passLine"));
        QVERIFY(h.one("chat.passLine")->property("font").value<QFont>().italic());
        QVERIFY(!h.one("chat.hoverBar.p"));
        QVERIFY(!h.one("chat.userAvatar") && !h.one("chat.botAvatar"));
    }

    // A sender's name takes one line in the reply's column: a long one is
    // cut short before the role chip, which stays inside the column too.
    void aLongSenderNameIsCutInItsColumn_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("cut");
        const QString longName =
            QStringLiteral("Builder ").repeated(40) + QStringLiteral("长名字").repeated(20);
        QTest::newRow("short, no role") << QStringLiteral("Builder") << QString() << false;
        QTest::newRow("short, role") << QStringLiteral("Builder") << QStringLiteral("工程师") << false;
        QTest::newRow("long, no role") << longName << QString() << true;
        QTest::newRow("long, role") << longName << QStringLiteral("工程师") << true;
    }
    void aLongSenderNameIsCutInItsColumn() {
        QFETCH(QString, name);
        QFETCH(QString, role);
        QFETCH(bool, cut);
        Session session;
        ChatMessage reply("a", ChatRole::assistant, ChatMessageStatus::done, "hi");
        reply.senderName = name;
        if (!role.isEmpty()) {
            reply.senderRole = role;
        }
        session.setMessages({reply});
        PreviewViewHarness h;
        QVERIFY(load(h, session, stageQml()));
        QTRY_VERIFY(h.one("chat.assistantName"));
        QQuickItem* block = h.one("chat.assistantBlock");
        QQuickItem* label = h.one("chat.assistantName");
        QTRY_VERIFY(label->width() > 0);
        QCOMPARE(label->property("truncated").toBool(), cut);
        QCOMPARE(label->property("lineCount").toInt(), 1);
        const QRectF column = block->mapRectToScene(QRectF(0, 0, block->width(), block->height()));
        const QRectF text = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
        QVERIFY2(text.right() <= column.right() + 0.5,
                 qPrintable(QString::number(text.right() - column.right())));
        if (!role.isEmpty()) {
            QQuickItem* chip = h.one("chat.roleChip");
            QVERIFY(chip);
            const QRectF chipRect = chip->mapRectToScene(QRectF(0, 0, chip->width(), chip->height()));
            QVERIFY(chipRect.left() >= text.right());
            QVERIFY2(chipRect.right() <= column.right() + 0.5,
                     qPrintable(QString::number(chipRect.right() - column.right())));
        }
        if (!cut) {
            QCOMPARE(label->width(), label->implicitWidth());
        }
    }

    void copyAndReply() {
        Session session;
        ChatMessage reply("a", ChatRole::assistant, ChatMessageStatus::done, "line one\nline **two**");
        reply.senderName = QStringLiteral("Builder");
        session.setMessages({reply});
        PreviewViewHarness h;
        QVERIFY(load(h, session, stageQml()));
        QTRY_VERIFY(h.one("chat.message.a"));
        hover(h, h.one("chat.message.a"));
        QTRY_COMPARE(h.one("chat.hoverBar.a")->opacity(), 1.0);
        QQuickItem* copy = h.one("chat.copy.a");
        click(h, copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), "line one\nline **two**");
        QCOMPARE(copy->property("symbol").toString(), "checkmark");
        QCOMPARE(copy->property("helpText").toString(), "已复制");
        // The copied look stays while the pointer is away and ends after 1.2 s.
        QTest::mouseMove(h.window.get(), QPoint(1, 1));
        QCOMPARE(h.one("chat.hoverBar.a")->opacity(), 1.0);
        QTRY_COMPARE_WITH_TIMEOUT(copy->property("symbol").toString(), "doc.on.doc", 2000);
        hover(h, h.one("chat.message.a"));
        QTRY_COMPARE(h.one("chat.hoverBar.a")->opacity(), 1.0);
        click(h, h.one("chat.reply.a"));
        QCOMPARE(session->composer()->replyQuoteValue().author, "Builder");
        QCOMPARE(session->composer()->replyQuoteValue().excerpt, "line one line **two**");
    }

    void imageOfAMessageOpensTheLightbox() {
        QTemporaryDir dir;
        Session session;
        ChatMessage user("u", ChatRole::user, ChatMessageStatus::sent, "  \n ");
        std::vector<ChatImageAttachment> images;
        for (int i = 0; i < 7; ++i) {
            images.push_back(
                writeImage(dir.path(), QStringLiteral("i%1.png").arg(i), 120, 90, Qt::red, Qt::white));
        }
        user.attachments = images;
        session.setMessages({user});
        PreviewViewHarness h;
        QVERIFY(load(h, session, stageQml() + "\n" + lightboxQml()));
        QTRY_VERIFY(h.one("chat.imageGrid"));
        // A blank text with images: the grid alone; seven images show six
        // cells, the last one "+1".
        QVERIFY(!h.one("chat.userBubble.text"));
        QCOMPARE(h.one("chat.imageGrid.overflow")->property("text").toString(), "+1");
        QVERIFY(!h.one("chat.imageGrid.image.i6.png-id"));
        click(h, h.one("chat.imageGrid.image.i5.png-id"));
        QCOMPARE(session->composer()->lightbox()->stateValue().selectedIndex, 5);
        QCOMPARE(int(session->composer()->lightbox()->stateValue().images.size()), 7);
        QQuickItem* box = h.one("chat.lightbox");
        QTRY_VERIFY(box && box->isVisible());
        QCOMPARE(h.one("chat.lightbox.counter")->property("text").toString(), "6 / 7");
        QTest::keyClick(h.window.get(), Qt::Key_Escape);
        QVERIFY(!box->isVisible());
        QVERIFY(!session->composer()->lightbox()->state());
    }

    // --- The stage ---

    void emptyState_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("prompts");
        QTest::addColumn<QString>("badge");
        QTest::newRow("no bot") << ""
                                << "你好，我是「Mirel」"
                                << QStringList{"帮我梳理当前工作区的核心架构", "检查最近修改的文件并总结风险",
                                               "根据 README 生成一份快速上手指南"}
                                << "";
        QTest::newRow("bot with workspace")
            << "b1"
            << "你好，我是「Atlas」"
            << QStringList{"帮我梳理当前工作区的核心架构", "检查最近修改的文件并总结风险",
                           "根据 README 生成一份快速上手指南"}
            << "工作区 · mirel";
        QTest::newRow("blank workspace")
            << "b2"
            << "你好，我是「Builder」"
            << QStringList{"帮我梳理当前工作区的核心架构", "检查最近修改的文件并总结风险",
                           "根据 README 生成一份快速上手指南"}
            << "";
        QTest::newRow("group") << "g1"
                               << "「Team」群聊已就绪"
                               << QStringList{"@Atlas 给出方案背景与设计目标",
                                              "大家一起评审当前工作区的核心改动"}
                               << "";
    }
    void emptyState() {
        QFETCH(QString, current);
        QFETCH(QString, title);
        QFETCH(QStringList, prompts);
        QFETCH(QString, badge);
        Session session;
        session.setBots(
            {
                app::DemoBot("g1", "Team", true, app::MirelBotStatus::idle, "", {}, "", "#8E8E93"),
                app::DemoBot("b1", "Atlas", false, app::MirelBotStatus::idle, "", {}, "  mirel \n",
                             "#22C98A"),
                app::DemoBot("b2", "Builder", false, app::MirelBotStatus::idle, "", {}, "   ", "#0EA5E9"),
            },
            current);
        session->roster()->setGroupMembers("g1", {"b1", "b2"});
        PreviewViewHarness h;
        QVERIFY(load(h, session, stageQml()));
        QTRY_VERIFY(h.one("chat.emptyState"));
        QVERIFY(!h.one("chat.transcript"));
        QCOMPARE(h.one("emptyState.title")->property("text").toString(), title);
        QStringList shown;
        for (int i = 0;; ++i) {
            QQuickItem* chip = h.one(QStringLiteral("emptyState.prompt.%1").arg(i));
            if (!chip) {
                break;
            }
            shown << chip->property("modelData").toString();
        }
        QCOMPARE(shown, prompts);
        QQuickItem* badgeItem = h.one("emptyState.badge");
        QCOMPARE(badgeItem ? h.one("emptyState.badge")->property("visible").toBool() : false,
                 !badge.isEmpty());
        // Choosing a prompt puts it into the draft; nothing is sent.
        click(h, h.one("emptyState.prompt.1"));
        QCOMPARE(session->composer()->draft(), prompts[1]);
        QVERIFY(session->conversation()->messages().empty());
    }

    void groupEmptyStateWithoutMembersAndWithFive() {
        Session session;
        session.setBots({app::DemoBot("g1", "Team", true, app::MirelBotStatus::idle, "", {}, "", "")}, "g1");
        PreviewViewHarness h;
        QVERIFY(load(h, session, stageQml()));
        QTRY_VERIFY(h.one("emptyState.prompt.0"));
        QCOMPARE(h.one("emptyState.prompt.0")->property("modelData").toString(),
                 "@成员 给出方案背景与设计目标");
        QCOMPARE(h.one("chat.emptyState.members")->childItems().size(), 1); // the repeater alone
        std::vector<app::DemoBot> bots{
            app::DemoBot("g1", "Team", true, app::MirelBotStatus::idle, "", {}, "", "")};
        for (int i = 0; i < 5; ++i) {
            bots.push_back(app::DemoBot(QStringLiteral("b%1").arg(i), QStringLiteral("Bot %1").arg(i), false,
                                        app::MirelBotStatus::idle, "", {}, "", "#22C98A"));
        }
        session.setBots(bots, "g1");
        // Only the group's own members count, in the group's order.
        session->roster()->setGroupMembers("g1", {"b4", "b1", "missing", "b2", "b0", "b3"});
        QTRY_COMPARE(h.one("chat.emptyState.members")->childItems().size(), 4);
    }

    void firstMessageReplacesTheEmptyState() {
        Session session;
        PreviewViewHarness h;
        QVERIFY(load(h, session, stageQml()));
        QTRY_VERIFY(h.one("chat.emptyState"));
        session.setMessages(conversation(60));
        QTRY_VERIFY(h.one("chat.transcript"));
        QVERIFY(!h.one("chat.emptyState"));
        // It opens at the bottom.
        QTRY_VERIFY(h.one("chat.message.m59"));
        QTRY_VERIFY(distanceFromBottom(h) < 1);
    }

    void onlyVisibleRowsAreBuilt() {
        Session session;
        session.setMessages(conversation(2000));
        PreviewViewHarness h;
        QVERIFY(load(h, session, stageQml()));
        QTRY_VERIFY(h.one("chat.message.m1999"));
        int built = 0;
        for (QQuickItem* item : h.root->findChildren<QQuickItem*>()) {
            built += item->objectName().startsWith("chat.message.") ? 1 : 0;
        }
        QVERIFY2(built < 80, qPrintable(QString::number(built)));
    }

    // A word longer than any line, from the user or the bot, wraps inside
    // its bubble instead of being laid out as one line of its full length,
    // and a selection of it copies exactly as written.
    void aWordLongerThanAnyLineWrapsAndCopiesAsWritten() {
        const QString word = QString(256 * 1024, QLatin1Char('w')) + QStringLiteral("\u00e9nd");
        const struct {
            ChatRole role;
            QString textItem;
        } cases[] = {{ChatRole::user, "chat.userBubble.text"},
                     {ChatRole::assistant, "preview.markdown.prose"}};
        for (const auto& c : cases) {
            Session session;
            session.setMessages({message("w", c.role, ChatMessageStatus::done, "before " + word + " after")});
            PreviewViewHarness h;
            QVERIFY(load(h, session, stageQml()));
            QTRY_VERIFY(h.one("chat.message.w"));
            // At the bottom, once the pieces in sight are built.
            QTRY_VERIFY(distanceFromBottom(h) < 1);
            QCoreApplication::processEvents();
            QVERIFY2(!h.all(c.textItem).isEmpty(), qPrintable(c.textItem));
            // The longest piece built.
            QQuickItem* text = nullptr;
            for (QQuickItem* item : h.all(c.textItem)) {
                if (!text || item->property("length").toInt() > text->property("length").toInt()) {
                    text = item;
                }
            }
            QVERIFY2(text->width() <= 900, qPrintable(QString::number(text->width())));
            // Laid out in pieces, each of many lines.
            QVERIFY2(text->property("lineCount").toInt() > 20, qPrintable(c.textItem));
            // What is laid out has a place to break a line at least every
            // so many characters: a run with none costs the layout the
            // square of its length.
            QString laidOut;
            QVERIFY(QMetaObject::invokeMethod(text, "getText", Q_RETURN_ARG(QString, laidOut), Q_ARG(int, 0),
                                              Q_ARG(int, text->property("length").toInt())));
            QTextBoundaryFinder lines(QTextBoundaryFinder::Line, laidOut);
            qsizetype longest = 0;
            for (qsizetype at = 0, next = 0; (next = lines.toNextBoundary()) >= 0; at = next) {
                longest = std::max(longest, next - at);
            }
            QVERIFY2(longest <= 128, qPrintable(QString::number(longest)));
            QVERIFY2(text->property("contentWidth").toReal() <= text->width() + 1, qPrintable(c.textItem));
            text->forceActiveFocus();
            QTest::keySequence(h.window.get(), QKeySequence::SelectAll);
            QTest::keySequence(h.window.get(), QKeySequence::Copy);
            QCOMPARE(QGuiApplication::clipboard()->text(), "before " + word + " after");
            // A selection inside one piece copies as written too.
            QVERIFY(QMetaObject::invokeMethod(text, "select", Q_ARG(int, 2), Q_ARG(int, 300)));
            QTest::keySequence(h.window.get(), QKeySequence::Copy);
            const QString part = QGuiApplication::clipboard()->text();
            QVERIFY2(part.size() > 250 && !part.contains(QChar(0x200B)) &&
                         ("before " + word + " after").contains(part),
                     qPrintable(part.left(40)));
            grabLightAndDark(h, QStringLiteral("chat-long-word-") +
                                    (c.role == ChatRole::user ? "user" : "reply"));
        }
    }

    // A text cut for its rows: every piece within the limit, cut at a line
    // break where the text has one near the limit, else after a space, else
    // inside the run but never inside a character; the pieces and the line
    // breaks between them are the whole text.
    void cutPointsCoverTheTextInBoundedPieces() {
        namespace S = app::ChatMarkdownSegments;
        auto repeated = [](const QString& unit, qsizetype size) {
            QString out;
            while (out.size() < size) {
                out += unit;
            }
            return out;
        };
        const struct {
            const char* name;
            QString text;
            QString breaks; // what every cut between two pieces drops: "\n", "\r\n" or nothing
        } cases[] = {
            {"short", QStringLiteral("one line"), {}},
            {"word", QString(1024 * 1024, QLatin1Char('w')), {}},
            {"lines", repeated(QStringLiteral("a line of text that wraps once or twice\n"), 200'000), "\n"},
            {"crlf", repeated(QStringLiteral("a line of text\r\n"), 40'000), "\r\n"},
            {"words", repeated(QStringLiteral("word "), 40'000), {}},
            {"pairs", repeated(QStringLiteral("\U0001F600"), 40'000), {}},
            {"marks", repeated(QStringLiteral("e\u0301"), 40'000), {}},
        };
        for (const auto& c : cases) {
            const auto pieces = S::cutPoints(c.text, S::pieceLimit);
            QVERIFY2(!pieces.empty(), c.name);
            QString joined;
            for (size_t i = 0; i < pieces.size(); ++i) {
                const auto [first, past] = pieces[i];
                QVERIFY2(past - first <= S::pieceLimit && past >= first, c.name);
                QVERIFY2(i + 1 == pieces.size() || past - first >= S::pieceLimit / 2, c.name);
                joined += c.text.mid(first, past - first);
                if (i + 1 < pieces.size()) {
                    const QString dropped = c.text.mid(past, pieces[i + 1].first - past);
                    QCOMPARE(dropped, c.breaks);
                    joined += dropped;
                    const QChar next = c.text.at(pieces[i + 1].first);
                    QVERIFY2(!next.isLowSurrogate() && !next.isMark(), c.name);
                    if (QLatin1String(c.name) == QLatin1String("words")) {
                        QCOMPARE(c.text.at(past - 1), QLatin1Char(' '));
                    }
                }
            }
            QCOMPARE(joined, c.text);
        }
    }

    // A long body coming into view builds one of its rows at once and the
    // others one at each grow(): those in sight first, then those of the
    // margins, until it holds every row within the margins; moved away, it
    // lets go of what is out of reach.
    void aBodyInSightBuildsOneRowAtOnceAndTheRestOneAtATime() {
        QString text;
        for (int i = 0; text.size() < 100 * app::ChatMarkdownSegments::pieceLimit; ++i) {
            text += QStringLiteral("Line %1 of a text pasted whole.\n").arg(i);
        }
        app::ChatMarkdownBody body;
        body.classBegin();
        body.setVerbatim(true);
        body.setText(text);
        body.componentComplete();
        app::ChatSegmentWindow window;
        window.setWidth(500);
        window.setBody(&body);
        QVERIFY(window.totalRows() > 50);
        const qreal row = window.rowHeight(10);
        // Three rows in sight, three more on each side.
        // The pieces of a user's text follow one another with no gap.
        auto meeting = [&](qreal top, qreal bottom) {
            int count = 0;
            qreal y = 0;
            for (int i = 0; i < window.totalRows(); y += window.rowHeight(i), ++i) {
                count += y <= bottom && y + window.rowHeight(i) >= top ? 1 : 0;
            }
            return count;
        };
        const qreal top = 20 * row + 1;
        const qreal bottom = top + 2.5 * row;
        window.setMargin(3 * row);
        window.setTop(top);
        window.setBottom(bottom);
        // The window moves once the change has run its course.
        QCoreApplication::processEvents();
        QCOMPARE(window.count(), 1);
        QVERIFY(window.growing());
        const int inSight = meeting(top, bottom);
        const int wanted = meeting(top - 3 * row, bottom + 3 * row);
        QVERIFY2(inSight >= 3 && wanted > inSight,
                 qPrintable(QStringLiteral("%1 %2").arg(inSight).arg(wanted)));
        auto shown = [&] {
            QList<int> out;
            for (int i = 0; i < window.count(); ++i) {
                out << window.data(window.index(i), app::ChatSegmentWindow::IndexRole).toInt();
            }
            return out;
        };
        for (int built = 2; built <= wanted; ++built) {
            window.grow();
            QCOMPARE(window.count(), built);
            if (built == inSight) {
                // Those in sight came first.
                const QList<int> rows = shown();
                for (int index : rows) {
                    const qreal y =
                        window.data(window.index(rows.indexOf(index)), app::ChatSegmentWindow::YRole)
                            .toReal();
                    QVERIFY2(y <= bottom && y + window.rowHeight(index) >= top,
                             qPrintable(QString::number(index)));
                }
            }
        }
        QVERIFY(!window.growing());
        window.grow();
        QCOMPARE(window.count(), wanted);
        // Far below: what was built is let go, one row of the new place shows.
        window.setTop(top + 40 * row);
        window.setBottom(bottom + 40 * row);
        QCoreApplication::processEvents();
        QCOMPARE(window.count(), 1);
        QVERIFY(shown().constFirst() > 50);
    }

    // A message of 1 MiB (one word, or lines and paragraphs) builds only
    // the text items of the pieces in sight, none holding more than one
    // piece; Ctrl+A and Ctrl+C in it, and the copy button, give the message
    // exactly as stored; scrolled to its start, its first piece is built
    // and its last is gone.
    void aHugeMessageBuildsOnlyThePiecesInSight() {
        namespace S = app::ChatMarkdownSegments;
        QString lines;
        for (int i = 0; lines.size() < 1024 * 1024; ++i) {
            lines += QStringLiteral("Line %1 of a long pasted text, <b>as</b> written & kept.\n").arg(i);
            if (i % 9 == 8) {
                lines += QLatin1Char('\n');
            }
        }
        const QString word = QString(1024 * 1024, QLatin1Char('w'));
        const struct {
            const char* name;
            ChatRole role;
            QString text;
            QString textItem;
        } cases[] = {
            {"user word", ChatRole::user, word, "chat.userBubble.text"},
            {"reply word", ChatRole::assistant, word, "preview.markdown.prose"},
            {"user lines", ChatRole::user, lines, "chat.userBubble.text"},
            {"reply paragraphs", ChatRole::assistant, lines, "preview.markdown.prose"},
        };
        for (const auto& c : cases) {
            Session session;
            session.setMessages({message("q", ChatRole::user, ChatMessageStatus::sent, "before"),
                                 message("h", c.role, ChatMessageStatus::done, c.text),
                                 message("z", ChatRole::assistant, ChatMessageStatus::done, "after")});
            PreviewViewHarness h;
            QVERIFY(load(h, session, stageQml()));
            QTRY_VERIFY(h.one("chat.message.z"));
            QQuickItem* block = h.one("chat.message.h");
            QVERIFY2(block, c.name);
            auto textItems = [&] { return h.all(c.textItem, h.one("chat.message.h")); };
            auto check = [&](const char* where) {
                const auto items = textItems();
                QVERIFY2(
                    !items.isEmpty() && items.size() <= 8,
                    qPrintable(QStringLiteral("%1 %2: %3 text items").arg(c.name, where).arg(items.size())));
                for (QQuickItem* item : items) {
                    // A piece and the break points drawn into it.
                    QVERIFY2(item->property("length").toInt() <= S::pieceLimit + S::pieceLimit / 8,
                             qPrintable(QStringLiteral("%1 %2").arg(c.name, where)));
                }
            };
            check("at the end");
            // The pieces' view holds the window: a text item's Loader's parent.
            QQuickItem* pieces = textItems().constFirst()->parentItem()->parentItem();
            auto* window = pieces->findChild<app::ChatSegmentWindow*>(QString(), Qt::FindDirectChildrenOnly);
            QVERIFY2(window, c.name);
            QVERIFY2(window->totalRows() > 300, qPrintable(QString::number(window->totalRows())));
            // The block is as tall as its pieces: the transcript scrolls
            // over all of it.
            QVERIFY2(block->height() > 20'000, c.name);

            // Copied whole, by the keyboard and by the button.
            QQuickItem* piece = textItems().constLast();
            piece->forceActiveFocus();
            QTest::keySequence(h.window.get(), QKeySequence::SelectAll);
            for (QQuickItem* item : textItems()) {
                QCOMPARE(item->property("selectedText").toString().size(), item->property("length").toInt());
            }
            QGuiApplication::clipboard()->clear();
            QTest::keySequence(h.window.get(), QKeySequence::Copy);
            QVERIFY2(QGuiApplication::clipboard()->text() == c.text, c.name);
            QVERIFY2(copyButtonCopies(block, c.text), c.name);

            // At the message's start.
            QVERIFY(moveToTheMessageStart(h, block));
            // The built piece nearest the start, and its place.
            auto firstPiece = [&]() -> std::pair<int, QQuickItem*> {
                std::pair<int, QQuickItem*> out{INT_MAX, nullptr};
                for (QQuickItem* item : textItems()) {
                    const int index = item->parentItem()->property("index").toInt();
                    if (index < out.first) {
                        out = {index, item};
                    }
                }
                return out;
            };
            QTRY_COMPARE(firstPiece().first, 0);
            QVERIFY2(PreviewViewHarness::plainText(firstPiece().second)
                         .remove(QChar(0x200B))
                         .startsWith(c.text.left(20)),
                     c.name);
            check("at the start");
            grabLightAndDark(h, QStringLiteral("chat-huge-") + QString::fromLatin1(c.name).replace(' ', '-'));
        }
    }

    // A message holding a fenced code block of 1 MiB, of many lines or of
    // one line, builds only the text items in sight, none holding more than
    // one part of the block; the block's first and last lines come into
    // sight by scrolling; its copy button copies the whole block as
    // written, Ctrl+A and Ctrl+C the message as stored.
    void aHugeCodeBlockBuildsOnlyThePartsInSight() {
        QString code;
        for (int i = 0; code.size() < 1024 * 1024; ++i) {
            code += QStringLiteral("    int value%1 = compute(\"<step>\", %1); // keep & %1\n").arg(i);
        }
        code += QStringLiteral("    return last;");
        const QString line =
            QStringLiteral("first") + QString(1024 * 1024, QLatin1Char('x')) + QStringLiteral("last");
        const QString lines =
            QStringLiteral("Here is the file:\n\n```cpp\n") + code + QStringLiteral("\n```\n\nThat is all.");
        const QString oneLine = QStringLiteral("```json\n") + line + QStringLiteral("\n```");
        // What a text item may hold: a part of a code block, or a piece of
        // prose or of a user's text and the break points drawn into it.
        const int bound = int(MarkdownPage::kCodeCharsPerRow + MarkdownPage::kCodeLinesPerRow);
        const struct {
            const char* name;
            ChatRole role;
            QString text;
            QString code; // the block's code: what its copy button copies
            QString firstLine, lastLine;
        } cases[] = {
            {"reply lines", ChatRole::assistant, lines, code, "int value0 ", "return last;"},
            {"reply one line", ChatRole::assistant, oneLine, line, "firstxxx", "xxxlast"},
            {"user lines", ChatRole::user, lines, {}, "Here is the file:", "That is all."},
            {"user one line", ChatRole::user, oneLine, {}, "```json", "xxxlast"},
        };
        const QStringList textItemNames{"code.block.text", "preview.markdown.prose", "chat.userBubble.text"};
        for (const auto& c : cases) {
            Session session;
            session.setMessages({message("q", ChatRole::user, ChatMessageStatus::sent, "before"),
                                 message("h", c.role, ChatMessageStatus::done, c.text)});
            PreviewViewHarness h;
            QVERIFY(load(h, session, stageQml()));
            QTRY_VERIFY(h.one("chat.message.h"));
            QQuickItem* block = h.one("chat.message.h");
            QTRY_VERIFY(distanceFromBottom(h) < 1);
            auto textItems = [&] {
                QList<QQuickItem*> out;
                for (const QString& name : textItemNames) {
                    out += h.all(name, h.one("chat.message.h"));
                }
                return out;
            };
            auto shows = [&](const QString& wanted) {
                for (QQuickItem* item : textItems()) {
                    if (PreviewViewHarness::plainText(item).remove(QChar(0x200B)).contains(wanted)) {
                        return true;
                    }
                }
                return false;
            };
            auto check = [&](const char* where) {
                const auto items = textItems();
                // A screen and the margins above and below it, of parts
                // six lines high at the least: of the block's hundreds of
                // parts, a few dozen at most.
                QVERIFY2(
                    !items.isEmpty() && items.size() <= 24,
                    qPrintable(QStringLiteral("%1 %2: %3 text items").arg(c.name, where).arg(items.size())));
                for (QQuickItem* item : items) {
                    QVERIFY2(item->property("length").toInt() <= bound,
                             qPrintable(QStringLiteral("%1 %2: a text item of %3 characters")
                                            .arg(c.name, where)
                                            .arg(item->property("length").toInt())));
                }
            };
            // The rows in sight come one a frame.
            QTRY_VERIFY2(shows(c.lastLine), c.name);
            check("at the end");
            h.window->grabWindow().save(qEnvironmentVariable("MIREL_SCREENSHOT_DIR", QStringLiteral("/tmp")) +
                                        QStringLiteral("/chat-huge-code-%1-end.png")
                                            .arg(QString::fromLatin1(c.name).replace(' ', '-')));
            QVERIFY2(block->height() > 10'000, c.name);

            // The message as stored, by the keyboard and by its copy button.
            QQuickItem* piece = nullptr;
            for (const QString& name :
                 {QStringLiteral("preview.markdown.prose"), QStringLiteral("chat.userBubble.text")}) {
                if (!piece) {
                    piece = h.one(name, block);
                }
            }
            if (piece) {
                piece->forceActiveFocus();
                QTest::keySequence(h.window.get(), QKeySequence::SelectAll);
                QGuiApplication::clipboard()->clear();
                QTest::keySequence(h.window.get(), QKeySequence::Copy);
                QVERIFY2(QGuiApplication::clipboard()->text() == c.text, c.name);
            }
            QVERIFY2(copyButtonCopies(block, c.text), c.name);

            // At the message's start.
            QVERIFY(moveToTheMessageStart(h, block));
            QTRY_VERIFY2(shows(c.firstLine), c.name);
            check("at the start");
            if (!c.code.isEmpty()) {
                // The block's band, with its copy button, tops its first part.
                QQuickItem* copy = h.one("code.block.copy", block);
                QVERIFY2(copy, c.name);
                QGuiApplication::clipboard()->clear();
                click(h, copy);
                QVERIFY2(QGuiApplication::clipboard()->text() == c.code, c.name);
                QTRY_COMPARE(h.one("code.block.copy.label", block)->property("text").toString(),
                             QStringLiteral("已复制"));
            }
            grabLightAndDark(h, QStringLiteral("chat-huge-code-") +
                                    QString::fromLatin1(c.name).replace(' ', '-'));
        }
    }

    // The parts of a cut code block are coloured as the whole block: a
    // string that runs on past a cut keeps its colour in the next part,
    // where coloured afresh its inside would read as code.
    void aCutCodeBlockIsColouredAsTheWholeBlock() {
        QString code;
        for (int i = 0; i < 58; ++i) {
            code += QStringLiteral("x%1 = 1 # a note long enough to make the message long\n").arg(i);
        }
        code += QStringLiteral("text = \"opened in the first part\n");
        for (int i = 0; i < 6; ++i) {
            code += QStringLiteral("return %1 # inside the string\n").arg(i);
        }
        code += QStringLiteral("closed\"\nif x: pass\n");
        const QString text = QStringLiteral("```python\n") + code + QStringLiteral("```");
        QVERIFY(text.size() > app::ChatMarkdownSegments::pieceLimit);
        Session session;
        session.setMessages({message("c", ChatRole::assistant, ChatMessageStatus::done, text)});
        PreviewViewHarness h;
        QVERIFY(load(h, session, stageQml(), 900, 1400));
        QTRY_VERIFY(h.one("chat.message.c"));
        // The colours each word of the code is drawn in, over all its parts.
        const auto colors = [&] {
            QMap<QString, QSet<QString>> out;
            for (QQuickItem* item : h.all(QStringLiteral("code.block.text"), h.one("chat.message.c"))) {
                auto* document = item->property("textDocument").value<QQuickTextDocument*>();
                for (QTextBlock b = document->textDocument()->begin(); b.isValid(); b = b.next()) {
                    for (auto it = b.begin(); !it.atEnd(); ++it) {
                        static const QRegularExpression notWord(QStringLiteral("\\W+"));
                        const QString color =
                            it.fragment().charFormat().foreground().color().name(QColor::HexArgb);
                        for (const QString& word : it.fragment().text().split(notWord, Qt::SkipEmptyParts)) {
                            out[word].insert(color);
                        }
                    }
                }
            }
            return out;
        };
        const auto light = design::MirelAppearance::light;
        const QString plain =
            app::HighlightedCode::colorFor(CodeTokenKind::string).resolve(light).name(QColor::HexArgb);
        const QString keyword =
            app::HighlightedCode::colorFor(CodeTokenKind::keyword).resolve(light).name(QColor::HexArgb);
        QTRY_VERIFY(h.all(QStringLiteral("code.block.text"), h.one("chat.message.c")).size() > 1);
        for (const QString& inside :
             {QStringLiteral("return"), QStringLiteral("inside"), QStringLiteral("closed")}) {
            // Coloured on a worker: given time on a busy machine.
            QTRY_VERIFY2_WITH_TIMEOUT(
                colors().value(inside) == QSet<QString>{plain},
                qPrintable(inside + ": " + QStringList(colors().value(inside).values()).join(',')), 30000);
        }
        QVERIFY2(colors().value(QStringLiteral("if")) == QSet<QString>{keyword}, "the code after the string");
        QVERIFY2(colors().value(QStringLiteral("x0")) == QSet<QString>{plain}, "the code before the string");
    }

    void aDeltaRedrawsOnlyItsOwnMessage() {
        Session session;
        auto rows = conversation(6);
        rows.push_back(ChatMessage("s", ChatRole::assistant, ChatMessageStatus::streaming, "Partial"));
        session.setMessages(rows);
        PreviewViewHarness h;
        QVERIFY(load(h, session, stageQml(), 900, 1600));
        QTRY_VERIFY(h.one("chat.message.s"));
        QQuickItem* otherBody = h.one("preview.markdown.prose", h.one("chat.message.m5"));
        QVERIFY(otherBody);
        const QString otherText = otherBody->property("text").toString();
        QSignalSpy otherTextChanged(otherBody, SIGNAL(textChanged()));
        for (int i = 0; i < 20; ++i) {
            rows.back().text += QStringLiteral(" more");
            session.setMessages(rows);
        }
        QTRY_VERIFY(PreviewViewHarness::plainText(h.one("preview.markdown.prose", h.one("chat.message.s")))
                        .endsWith("more"));
        QCOMPARE(h.one("preview.markdown.prose", h.one("chat.message.m5")), otherBody);
        QCOMPARE(otherTextChanged.size(), 0);
        QCOMPARE(otherBody->property("text").toString(), otherText);
    }

    // The transcript has its overlay scroll bar: it follows the wheel and,
    // pressed near its top, takes the view to the first messages.
    void theTranscriptHasAScrollBar() {
        Session session;
        session.setMessages(conversation(80));
        PreviewViewHarness h;
        QVERIFY(load(h, session, stageQml()));
        QQuickItem* bar = nullptr;
        QTRY_VERIFY((bar = h.one("chat.transcript.scrollBar")) != nullptr);
        QVERIFY(bar->property("isMirelOverlayScrollBar").toBool());
        QTRY_VERIFY(distanceFromBottom(h) < 1);
        QVERIFY(bar->isVisible());
        QVERIFY(bar->property("size").toDouble() < 0.5);
        QTRY_VERIFY(bar->property("position").toDouble() > 0.5);
        const double before = bar->property("position").toDouble();
        wheel(h, 600);
        QTRY_VERIFY(bar->property("position").toDouble() < before);
        QVERIFY(bar->property("active").toBool());
        const QPointF top =
            bar->mapToScene(QPointF(bar->width() / 2, bar->property("topPadding").toDouble() + 2));
        QTest::mouseClick(h.window.get(), Qt::LeftButton, Qt::NoModifier, top.toPoint());
        QTRY_VERIFY(bar->property("position").toDouble() < 0.05);
        QTRY_VERIFY(h.one("chat.message.m0") || h.one("chat.message.m1"));
    }

    void followsTheBottomUntilTheUserScrollsUp() {
        Session session;
        auto rows = conversation(80);
        rows.push_back(ChatMessage("s", ChatRole::assistant, ChatMessageStatus::streaming, "Start"));
        session.setMessages(rows);
        PreviewViewHarness h;
        QVERIFY(load(h, session, stageQml()));
        QTRY_VERIFY(h.one("chat.message.s"));
        QQuickItem* stage = h.one("panel.chat.stage");
        QObject* follow = stage->property("scrollState").value<QObject*>();
        QVERIFY(follow->property("isPinnedToBottom").toBool());
        auto delta = [&](const QString& more) {
            rows.back().text += more;
            session.setMessages(rows);
        };
        // Pinned: every delta ends at the bottom.
        for (int i = 0; i < 5; ++i) {
            delta(QStringLiteral("\n\nline %1 of the streamed reply").arg(i));
            QTRY_VERIFY(distanceFromBottom(h) < 1);
        }
        // The user scrolls up with the wheel: following lets go at once.
        wheel(h, 600);
        QTRY_VERIFY(!follow->property("isPinnedToBottom").toBool());
        QTRY_VERIFY(!transcript(h)->property("moving").toBool());
        const double position = transcript(h)->property("contentY").toDouble();
        for (int i = 0; i < 3; ++i) {
            delta(QStringLiteral("\n\nmore %1").arg(i));
        }
        QTest::qWait(300);
        QCOMPARE(transcript(h)->property("contentY").toDouble(), position);
        QQuickItem* jump = h.one("chat.jumpBottom");
        QVERIFY(jump);
        QCOMPARE(jump->property("text").toString(), "回到底部 (3)");
        // Back at the bottom by the user's own scrolling: following again.
        for (int i = 0; i < 100 && distanceFromBottom(h) > 30; ++i) {
            wheel(h, -240);
        }
        QVERIFY(distanceFromBottom(h) <= 30);
        QTRY_VERIFY(follow->property("isPinnedToBottom").toBool());
        QTRY_VERIFY(!h.one("chat.jumpBottom"));
        delta(QStringLiteral("\n\nfollowed again"));
        QTRY_VERIFY(distanceFromBottom(h) < 1);
        // A drag up lets go too; the jump button comes back down.
        drag(h, 250);
        QTRY_VERIFY(!follow->property("isPinnedToBottom").toBool());
        delta(QStringLiteral(" x"));
        QTRY_VERIFY(h.one("chat.jumpBottom"));
        click(h, h.one("chat.jumpBottom"));
        QVERIFY(follow->property("isPinnedToBottom").toBool());
        QTRY_VERIFY(distanceFromBottom(h) < 1);
        QCOMPARE(follow->property("unreadCount").toInt(), 0);
    }

    // The composer under the transcript grows and shrinks (a long draft, a
    // quote): the bottom moves without a change of the rows, and a pinned
    // view comes to rest at it each time.
    void aPinnedViewFollowsTheComposersHeight() {
        Session session;
        session.setMessages(conversation(60));
        PreviewViewHarness h;
        QVERIFY(load(h, session,
                     QStringLiteral("ChatStageView { anchors.fill: parent; session: parent.session;"
                                    " composer: Component { Rectangle { objectName: \"test.composer\";"
                                    " height: 40 } } }")));
        QTRY_VERIFY(h.one("chat.message.m59"));
        QTRY_VERIFY(distanceFromBottom(h) < 1);
        QQuickItem* composer = h.one("test.composer");
        QVERIFY(composer);
        for (int height : {160, 60, 300, 40}) {
            composer->setHeight(height);
            QTRY_VERIFY(distanceFromBottom(h) < 1);
            QTRY_VERIFY(!h.one("chat.jumpBottom"));
        }
    }

    void anotherConversationFollowsItsBottom() {
        Session session;
        session.setBots(
            {
                app::DemoBot("b1", "Atlas", false, app::MirelBotStatus::idle, "", {}, "", "#22C98A"),
                app::DemoBot("b2", "Builder", false, app::MirelBotStatus::idle, "", {}, "", "#0EA5E9"),
            },
            "b1");
        session.setMessages(conversation(80));
        PreviewViewHarness h;
        QVERIFY(load(h, session, stageQml()));
        QTRY_VERIFY(h.one("chat.message.m79"));
        QObject* follow = h.one("panel.chat.stage")->property("scrollState").value<QObject*>();
        wheel(h, 800);
        QTRY_VERIFY(!follow->property("isPinnedToBottom").toBool());
        session.setMessages(conversation(50, "n"));
        session->roster()->setCurrentBotID("b2");
        QVERIFY(follow->property("isPinnedToBottom").toBool());
        QCOMPARE(follow->property("unreadCount").toInt(), 0);
        QTRY_VERIFY(h.one("chat.message.n49"));
        QTRY_VERIFY(distanceFromBottom(h) < 1);
    }

    // --- Lightbox ---

    void lightboxShowsNothingWithoutImages_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("none") << "null";
        QTest::newRow("empty map") << "({})";
        QTest::newRow("empty list") << "({id: \"x\", images: [], selectedIndex: -1})";
    }
    void lightboxShowsNothingWithoutImages() {
        QFETCH(QString, state);
        Session session;
        PreviewViewHarness h;
        QVERIFY(load(h, session,
                     QStringLiteral("ChatImageLightboxView { anchors.fill: parent; state: %1 }").arg(state)));
        QQuickItem* box = h.root->findChild<QQuickItem*>("chat.lightbox");
        QVERIFY(box);
        QVERIFY(!box->isVisible());
        QCOMPARE(box->property("shownIndex").toInt(), 0);
        QVERIFY(box->property("selected").isNull() || !box->property("selected").isValid());
        // Keys and steps do nothing.
        QSignalSpy requests(box, SIGNAL(selectRequested(int)));
        QMetaObject::invokeMethod(box, "step", Q_ARG(QVariant, 1));
        QCOMPARE(requests.size(), 0);
    }

    void lightboxStepsClampAndCloses() {
        QTemporaryDir dir;
        Session session;
        session->composer()->lightbox()->open(
            QVariantList{imageMap(writeImage(dir.path(), "a.png", 200, 100, Qt::red, Qt::white)),
                         imageMap(writeImage(dir.path(), "b.png", 200, 100, Qt::green, Qt::white)),
                         imageMap(writeImage(dir.path(), "c.png", 200, 100, Qt::blue, Qt::white))},
            9);
        PreviewViewHarness h;
        QVERIFY(load(h, session, lightboxQml()));
        QQuickItem* box = h.one("chat.lightbox");
        QVERIFY(box && box->hasActiveFocus());
        // An index past the end shows the last image.
        QCOMPARE(h.one("chat.lightbox.counter")->property("text").toString(), "3 / 3");
        QCOMPARE(h.one("chat.lightbox.fileName")->property("text").toString(), "c.png");
        QVERIFY(!h.one("chat.lightbox.next")->isEnabled());
        QVERIFY(h.one("chat.lightbox.previous")->isEnabled());
        // Stepping applies to the stored index and clamps.
        QTest::keyClick(h.window.get(), Qt::Key_Right);
        QCOMPARE(session->composer()->lightbox()->stateValue().selectedIndex, 2);
        QTest::keyClick(h.window.get(), Qt::Key_Left);
        QTest::keyClick(h.window.get(), Qt::Key_Left);
        QTest::keyClick(h.window.get(), Qt::Key_Left);
        QCOMPARE(session->composer()->lightbox()->stateValue().selectedIndex, 0);
        QCOMPARE(h.one("chat.lightbox.counter")->property("text").toString(), "1 / 3");
        QVERIFY(!h.one("chat.lightbox.previous")->isEnabled());
        // The size toggle survives stepping and a thumbnail click.
        click(h, h.one("chat.lightbox.sizeToggle"));
        QVERIFY(box->property("isOriginalSize").toBool());
        click(h, h.one("chat.lightbox.thumbnail.b.png-id"));
        QCOMPARE(session->composer()->lightbox()->stateValue().selectedIndex, 1);
        QVERIFY(box->property("isOriginalSize").toBool());
        QTRY_VERIFY(h.one("chat.lightbox.originalImage") &&
                    h.one("chat.lightbox.originalImage")->width() > 0);
        // A click on the picture keeps it open; the backdrop closes it.
        click(h, h.one("chat.lightbox.originalImage"));
        QVERIFY(box->isVisible());
        QTest::mouseClick(h.window.get(), Qt::LeftButton, {}, QPoint(5, h.window->height() / 2));
        QVERIFY(!box->isVisible());
        QVERIFY(!box->property("isOriginalSize").toBool());
        // Opened again, Escape closes it.
        session->composer()->lightbox()->open(
            QVariantList{imageMap({"x", "gone.png", dir.path() + "/gone.png"})}, 0);
        QTRY_VERIFY(box->isVisible());
        QTRY_VERIFY(h.one("chat.lightbox.missing"));
        // One image: no arrows and no filmstrip.
        QVERIFY(!h.one("chat.lightbox.previous") && !h.one("chat.lightbox.filmstrip"));
        QTest::keyClick(h.window.get(), Qt::Key_Escape);
        QVERIFY(!box->isVisible());
    }
};

QTEST_MAIN(ChatStageTest)
#include "tst_chat_stage.moc"
