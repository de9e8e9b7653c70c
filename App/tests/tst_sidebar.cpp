// The sidebar as its user works with it, in the whole app against the
// qex-base stand-in engine: the new-bot sheet, the grouped list, search,
// the tag and workspace menus and drag and drop.
#include <optional>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlProperty>
#include <QScreen>
#include <QtTest>

#include "AppHarness.h"
#include "Chat/RosterBotProjector.h"
#include "Engine/EngineLaunch.h"
#include "L10n.h"
#include "Layout/BotDraftValidator.h"
#include "ListModelWatch.h"
#include "MirelTokens.h"
#include "Models/SidebarListModel.h"
#include "SidebarRowsAfresh.h"
#include "Transport/PersistentUDSClient.h"
#include "Views/SidebarLayout.h"

using namespace mirel;
using mirel::app::DemoBot;
using mirel::app::RosterArea;
using mirel::testing::AppHarness;

namespace {

AppHarness::Options qexBase(std::map<std::string, std::optional<std::string>> env = {}) {
    AppHarness::Options options;
    options.engine = EngineKind::qexBase;
    options.env = std::move(env);
    return options;
}

// What the running engine's roster holds now.
RosterSnapshot engineRoster() {
    const std::optional<QString> socket = app::EngineLaunch::currentSocketPath();
    if (!socket) {
        return {};
    }
    auto uds = PersistentUDSClient::make(*socket, nullptr);
    uds->connect();
    RosterSnapshot snapshot = RosterBotProjector::parseSnapshot(RosterBotProjector::fetchListPayload(*uds));
    return snapshot;
}

// A copy, so that it outlives a snapshot that was a temporary.
std::optional<RosterBotSidebarItem> findBot(const RosterSnapshot& snapshot, const QString& id) {
    for (const RosterBotSidebarItem& bot : snapshot.bots) {
        if (bot.id == id) {
            return bot;
        }
    }
    return std::nullopt;
}

// Thirty bots over three workspace folders and the default one, four tags
// (one of them custom and unused), groups, every status and key dates
// from now to a month back.
void addThirtyBots(AppHarness& app) {
    using mirel::app::MirelBotStatus;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QStringList workspaces = {"site", "kernel", "docs"};
    for (const QString& name : workspaces) {
        QDir(app.homePath()).mkpath(QStringLiteral("work/") + name);
        app.session().workspaces()->ingestWorkspace(app.homePath() + QStringLiteral("/work/") + name, false);
    }
    const QStringList names = {"Ada",       "Linus",    "Grace",  "发布小组", "Margaret", "Ken",
                               "Barbara",   "调研助手", "Edsger", "Donald",   "Frances",  "代码审查",
                               "Alan",      "Radia",    "Tim",    "文档写手", "Dennis",   "Hedy",
                               "Katherine", "运维值班", "Guido",  "Bjarne",   "Anders",   "测试小组",
                               "Niklaus",   "John",     "Leslie", "数据分析", "Shafi",    "Whitfield"};
    const std::vector<std::vector<QString>> tags = {{"写作"}, {"研究"}, {}, {"写作", "运维"}, {"运维"}, {}};
    const QStringList colors = BotDraftValidator::allowedColorHexes();
    std::vector<DemoBot> bots;
    for (int i = 0; i < names.size(); ++i) {
        const MirelBotStatus status = i % 7 == 1   ? MirelBotStatus::running
                                      : i % 7 == 4 ? MirelBotStatus::waiting
                                                   : MirelBotStatus::idle;
        const QString workspace = i % 4 == 3 ? QString() : workspaces[i % 4 % 3];
        bots.emplace_back(QStringLiteral("b-%1").arg(i, 2, 10, QLatin1Char('0')), names[i], i % 4 == 3,
                          status, i % 3 == 0 ? QStringLiteral("整理发布说明") : QString(),
                          tags[i % tags.size()], workspace, colors[i % colors.size()], now.addDays(-i - 2),
                          now.addSecs(-i * 86400 - 120));
    }
    app.session().roster()->setBots(std::move(bots));
    app.session().sidebar()->setCustomTags({"研究", "归档"});
    app.session().selectBot(QStringLiteral("b-02"));
    app.ui().settle();
}

// The window and, cut out and doubled, the sidebar, into
// $MIREL_SCREENSHOT_DIR.
void shootSidebar(AppHarness& app, const QString& name) {
    const QString path = app.ui().screenshot(name);
    QQuickItem* pane = app.ui().find(QStringLiteral("panel.mode1.left"));
    if (path.isEmpty() || !pane) {
        return;
    }
    const QRectF rect = pane->mapRectToScene(QRectF(0, 0, pane->width(), pane->height()));
    const QImage frame = app.ui().grab();
    const qreal scale = frame.width() / app.window()->width();
    const QRect cut(int(rect.x() * scale), int(rect.y() * scale), int(rect.width() * scale),
                    int(rect.height() * scale));
    frame.copy(cut)
        .scaled(cut.size() * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .save(QFileInfo(path).dir().filePath(name + QStringLiteral("-sidebar.png")));
}

// One section of the sidebar list as its rows show it.
struct Section {
    QString title;
    QStringList bots;
    bool collapsed = false;
    friend bool operator==(const Section&, const Section&) = default;
};

QDebug operator<<(QDebug debug, const Section& section) {
    return debug << section.title << section.bots << (section.collapsed ? "collapsed" : "");
}

app::SidebarListModel* sidebarModel(AppHarness& app) {
    QQuickItem* list = app.ui().find(QStringLiteral("sidebar.list"));
    return list ? qobject_cast<app::SidebarListModel*>(list->property("model").value<QObject*>()) : nullptr;
}

// The sections and their bots as the list shows them, top to bottom.
QList<Section> sections(AppHarness& app) {
    QList<Section> out;
    app::SidebarListModel* model = sidebarModel(app);
    if (!model) {
        return out;
    }
    for (const app::SidebarRow& row : model->rows()) {
        if (row.kind == QStringLiteral("header")) {
            out.append(Section{row.sectionTitle, {}, row.collapsed});
        } else if (row.kind == QStringLiteral("bot") && !out.isEmpty()) {
            out.last().bots.append(row.botID);
        }
    }
    return out;
}

QStringList titles(AppHarness& app) {
    QStringList out;
    for (const Section& section : sections(app)) {
        out.append(section.title);
    }
    return out;
}

// The row the list shows for `botID` in the section `title`.
const app::SidebarRow* rowOf(AppHarness& app, const QString& title, const QString& botID) {
    app::SidebarListModel* model = sidebarModel(app);
    return model ? model->find(QStringLiteral("b:") + title + QLatin1Char(':') + botID) : nullptr;
}

// The first visible item named `name` inside `parent`.
QQuickItem* findIn(QQuickItem* parent, const QString& name) {
    if (!parent) {
        return nullptr;
    }
    for (QQuickItem* child : parent->childItems()) {
        if (!child->isVisible()) {
            continue;
        }
        if (child->objectName() == name) {
            return child;
        }
        if (QQuickItem* found = findIn(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// Seven bots whose key dates fall on the edges of the time buckets (Gus is
// active in the future), over the roots site, kernel and docs, a workspace
// no root has (ghost) and the default one; the custom tags 归档 (unused)
// and Research.
void addGroupingFixture(AppHarness& app) {
    using mirel::app::MirelBotStatus;
    for (const char* name : {"site", "kernel", "docs"}) {
        const QString path = app.homePath() + QStringLiteral("/work/") + QString::fromLatin1(name);
        QDir().mkpath(path);
        app.session().workspaces()->ingestWorkspace(path, false);
    }
    const QDateTime now = QDateTime::currentDateTimeUtc().addSecs(-120);
    auto bot = [&](const char* id, const char* name, bool group, std::vector<QString> tags,
                   const char* workspace, int activeDaysAgo, int createdDaysAgo) {
        return DemoBot(QString::fromLatin1(id), QString::fromUtf8(name), group, MirelBotStatus::idle,
                       QStringLiteral("备注"), std::move(tags), QString::fromLatin1(workspace),
                       DemoBot::defaultColorHex, now.addDays(-createdDaysAgo), now.addDays(-activeDaysAgo));
    };
    app.session().roster()->setBots({
        bot("b-a", "Ada", false, {"Research", "写作"}, "site", 3, 20),
        bot("b-b", "Bob", false, {}, "", 4, 1),
        bot("b-c", "Cy", false, {"运维"}, "kernel", 7, 8),
        bot("b-d", "Dee", true, {}, "ghost", 8, 30),
        bot("b-e", "Eve", false, {"写作"}, "site", 14, 2),
        bot("b-f", "Fay", false, {}, "", 15, 5),
        bot("b-g", "Gus", false, {}, "", -1, 0),
    });
    app.session().sidebar()->setCustomTags({QStringLiteral("归档"), QStringLiteral("Research")});
    app.ui().settle();
}

// Bots made through the session, so that the engine's roster has them too.
QString storeBot(AppHarness& app, const QString& name, const QStringList& tags,
                 const QString& workspace = {}) {
    return app.session().roster()->edits()->createBot(name, false, tags, {}, workspace,
                                                      DemoBot::defaultColorHex);
}

QStringList engineTags(const RosterSnapshot& snapshot) {
    QStringList out;
    for (const RosterTagWire& tag : snapshot.tags) {
        out.append(tag.name);
    }
    return out;
}

// Drags the item named `from` onto the centre of the item named `to`, once
// the engine's answers to earlier changes (and the roster reads they
// start) are in.
bool dragOnto(AppHarness& app, const QString& from, const QString& to) {
    app.session().roster()->waitForRosterWork();
    app.settle();
    QQuickItem* source = app.ui().find(from);
    QQuickItem* target = app.ui().find(to);
    if (!source || !target) {
        return false;
    }
    const QPointF delta =
        mirel::testing::WindowDriver::centerOf(target) - mirel::testing::WindowDriver::centerOf(source);
    return app.ui().drag(source, delta.x(), delta.y());
}

AppHarness::Options offline() {
    AppHarness::Options options;
    options.engine = std::nullopt;
    return options;
}

const DemoBot* sessionBot(AppHarness& app, const QString& id) {
    return app.session().roster()->botsModel()->find(id);
}

QString validationText(AppHarness& app) {
    QQuickItem* line = app.ui().find(QStringLiteral("bot.editor.validation"));
    return line ? line->property("text").toString() : QString();
}

} // namespace

class SidebarTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() {
        design::MirelTokensQml::shared()->setAppearanceOverride(design::MirelTokensQml::FollowSystem);
    }

    void newBotSheetRefusesBadDraftsWithTheirMessages();
    void newBotSheetRefusesAColourOutsideThePalette();
    void newBotSheetStoresAValidBotThatSurvivesARestart();
    void newBotSheetStaysOpenOnAClickBesideIt_data();
    void newBotSheetStaysOpenOnAClickBesideIt();
    void newBotFromAWorkspaceMenuStartsInThatWorkspace();
    void screenshotsOfThirtyBotsInEachGrouping();
    void eachGroupingPutsRowsInItsSections();
    void aBotRowShowsAtMostOneTrailingDetail();
    void aBotRowShowsTheDirectionControlsOfItsName();
    void searchKeystrokesRepaintTheListAsAFreshFrameWould_data();
    void searchKeystrokesRepaintTheListAsAFreshFrameWould();
    void workspacePinsAndFoldsSurviveTheListBeingBuiltAgain();
    void searchFiltersRowsByNameAndTag();
    void listChangesKeepRowsInOrderAndTheirItems();
    void tagsAreCreatedRenamedAndDeletedThroughTheirMenus();
    void draggingABotOntoASectionMovesIt();
    void draggingAWorkspaceHeaderReordersTheSections();
    void aWorkspaceIsDeletedFromItsMenuWhileAnotherRemains();
};

// Opened from the IDE header's "+": an empty name, blanks only and 41
// characters are refused with their messages, each edit clears the message.
void SidebarTest::newBotSheetRefusesBadDraftsWithTheirMessages() {
    AppHarness app(qexBase());
    QVERIFY2(app.start(), qPrintable(app.failure()));
    const size_t botsBefore = app.session().roster()->bots().size();
    app.layout().toggleMode();
    app.ui().settle();
    QVERIFY(app.ui().click(QStringLiteral("panel.mode2.newBot")));
    QVERIFY(app.ui().waitForItem(QStringLiteral("bot.editor.modal")));

    QVERIFY(app.ui().click(QStringLiteral("bot.editor.save")));
    QCOMPARE(validationText(app), QStringLiteral("名称不能为空"));

    QVERIFY(app.ui().typeInto(QStringLiteral("bot.editor.name"), QStringLiteral("   ")));
    QVERIFY(!app.ui().find(QStringLiteral("bot.editor.validation")));
    app.ui().key(Qt::Key_Return);
    QCOMPARE(validationText(app), QStringLiteral("名称不能为空"));

    app.ui().type(QString(41, QLatin1Char('a')));
    QVERIFY(app.ui().click(QStringLiteral("bot.editor.save")));
    QCOMPARE(validationText(app), QStringLiteral("名称不能超过 40 个字符"));

    // Forty characters and the blanks around them pass.
    app.ui().key(Qt::Key_Backspace);
    app.ui().type(QStringLiteral("  "));
    QVERIFY(app.ui().click(QStringLiteral("bot.editor.kind.group")));
    QVERIFY(app.ui().click(QStringLiteral("bot.editor.save")));
    QCOMPARE(validationText(app), QStringLiteral("建群至少选择 2 个成员 Bot"));
    QCOMPARE(app.session().roster()->bots().size(), botsBefore);

    // Cancel closes the sheet and changes nothing.
    QVERIFY(app.ui().click(QStringLiteral("bot.editor.cancel")));
    QVERIFY(app.ui().waitUntil([&] { return !app.ui().find(QStringLiteral("bot.editor.modal")); }));
    QCOMPARE(app.session().roster()->bots().size(), botsBefore);
}

// The sheet always starts inside the palette, so an outside colour comes
// from a draft handed to the editor; it shows no swatch selected and saves
// only once a swatch is picked.
void SidebarTest::newBotSheetRefusesAColourOutsideThePalette() {
    AppHarness app(qexBase());
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QQmlComponent component(&app.qmlEngine());
    component.setData(R"(
        import QtQuick
        import Mirel.App
        BotEditorModalView {
            property var savedDraft: null
            title: "t"
            initial: ({ name: "Painter", kind: "single", rawTags: [], memberIDs: [],
                        workspace: "", iconColorHex: "#123456" })
            onSaved: draft => savedDraft = draft
        })",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    auto* editor = qobject_cast<QQuickItem*>(object.get());
    editor->setParentItem(app.window()->contentItem());
    app.ui().settle();

    for (const QString& hex : BotDraftValidator::allowedColorHexes()) {
        QQuickItem* swatch = app.ui().find(QStringLiteral("bot.editor.color.") + hex);
        QVERIFY(swatch);
        QVERIFY(!swatch->property("selected").toBool());
    }
    QVERIFY(app.ui().click(QStringLiteral("bot.editor.save")));
    QCOMPARE(validationText(app), QStringLiteral("请选择白名单内的图标颜色"));
    QVERIFY(editor->property("savedDraft").isNull());

    QVERIFY(app.ui().click(QStringLiteral("bot.editor.color.#8E8E93")));
    QVERIFY(!app.ui().find(QStringLiteral("bot.editor.validation")));
    QVERIFY(app.ui().click(QStringLiteral("bot.editor.save")));
    const QVariantMap draft = editor->property("savedDraft").toMap();
    QCOMPARE(draft.value("name").toString(), QStringLiteral("Painter"));
    QCOMPARE(draft.value("iconColorHex").toString(), QStringLiteral("#8E8E93"));
}

// A valid bot from the sidebar's "+": last of the roster, current, "刚刚",
// its tag and colour, in its tag's section, stored in the engine's roster
// and back after a restart of the app and its engine.
void SidebarTest::newBotSheetStoresAValidBotThatSurvivesARestart() {
    AppHarness app(qexBase());
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QVERIFY(app.ui().click(QStringLiteral("sidebar.newBot")));
    QVERIFY(app.ui().waitForItem(QStringLiteral("bot.editor.modal")));

    QVERIFY(app.ui().typeInto(QStringLiteral("bot.editor.name"), QStringLiteral("  Writer ")));
    QVERIFY(app.ui().typeInto(QStringLiteral("bot.editor.tagEntry"), QStringLiteral("Docs,,Drafts  Docs")));
    app.ui().key(Qt::Key_Return);
    QVERIFY(app.ui().find(QStringLiteral("bot.editor.tag.Docs")));
    QVERIFY(app.ui().find(QStringLiteral("bot.editor.tag.Drafts")));
    QVERIFY(app.ui().click(QStringLiteral("bot.editor.tag.Drafts")));
    QVERIFY(app.ui().click(QStringLiteral("bot.editor.color.#34C759")));
    app.ui().screenshot(QStringLiteral("sidebar-new-bot-sheet"));
    QVERIFY(app.ui().click(QStringLiteral("bot.editor.save")));
    QVERIFY(app.ui().waitUntil([&] { return !app.ui().find(QStringLiteral("bot.editor.modal")); }));

    const DemoBot bot = app.session().roster()->bots().back();
    QCOMPARE(bot.name, QStringLiteral("Writer"));
    QCOMPARE(bot.tags, std::vector<QString>{QStringLiteral("Docs")});
    QCOMPARE(bot.iconColorHex, QStringLiteral("#34C759"));
    QCOMPARE(bot.workspace, QString());
    QVERIFY(!bot.isGroup);
    QCOMPARE(bot.meta, QStringLiteral("刚刚"));
    QCOMPARE(app.session().roster()->currentBotID(), bot.id);
    QVERIFY(sections(app).contains(Section{"Docs", {bot.id}}));
    QQuickItem* row = app.ui().find(QStringLiteral("sidebar.bot.") + bot.id);
    QVERIFY(row);
    QVERIFY(row->property("isSelected").toBool());

    app.session().roster()->waitForRosterWork();
    QVERIFY(!app.events(QStringLiteral("ui.session"), QStringLiteral("bot_upsert_ok")).empty());
    const RosterSnapshot stored = engineRoster();
    const std::optional<RosterBotSidebarItem> inEngine = findBot(stored, bot.id);
    QVERIFY(inEngine);
    QCOMPARE(inEngine->name, QStringLiteral("Writer"));
    QCOMPARE(inEngine->tags, std::vector<QString>{QStringLiteral("Docs")});
    QCOMPARE(inEngine->iconColorHex, QStringLiteral("#34C759"));

    QVERIFY2(app.restart(), qPrintable(app.failure()));
    QVERIFY(app.ui().waitUntil([&] { return sessionBot(app, bot.id) != nullptr; }));
    QCOMPARE(sessionBot(app, bot.id)->name, QStringLiteral("Writer"));
    QCOMPARE(sessionBot(app, bot.id)->tags, std::vector<QString>{QStringLiteral("Docs")});
    QVERIFY(app.ui().waitUntil([&] { return sections(app).contains(Section{"Docs", {bot.id}}); }));
}

void SidebarTest::newBotSheetStaysOpenOnAClickBesideIt_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("opener");
    QTest::newRow("sidebar") << "chat"
                             << "sidebar.newBot";
    QTest::newRow("ide header") << "ide"
                                << "panel.mode2.newBot";
}

// What was typed in the sheet stays until its buttons or Escape close it: a
// click on the washed-out window beside it changes nothing.
void SidebarTest::newBotSheetStaysOpenOnAClickBesideIt() {
    QFETCH(QString, mode);
    QFETCH(QString, opener);
    AppHarness app(qexBase({{"MIREL_FORCE_MODE", mode.toStdString()}}));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QVERIFY(app.ui().click(opener));
    QVERIFY(app.ui().waitForItem(QStringLiteral("bot.editor.modal")));
    QVERIFY(app.ui().typeInto(QStringLiteral("bot.editor.name"), QStringLiteral("Half typed")));

    QQuickItem* content = app.window()->contentItem();
    QVERIFY(app.ui().clickAt(content, QPointF(8, content->height() - 8)));
    QVERIFY(app.ui().clickAt(content, QPointF(content->width() - 8, content->height() / 2)));
    QVERIFY(app.ui().find(QStringLiteral("bot.editor.modal")));
    QCOMPARE(app.ui().find(QStringLiteral("bot.editor.name"))->property("text").toString(),
             QStringLiteral("Half typed"));

    app.ui().key(Qt::Key_Escape);
    QVERIFY(app.ui().waitUntil([&] { return !app.ui().find(QStringLiteral("bot.editor.modal")); }));
}

// "新建 Bot" of a workspace's menu starts the editor in that workspace; the
// bot is stored under the workspace's name and listed in its section.
void SidebarTest::newBotFromAWorkspaceMenuStartsInThatWorkspace() {
    AppHarness app(qexBase());
    QVERIFY2(app.start(), qPrintable(app.failure()));
    const QString path = app.homePath() + QStringLiteral("/work/site");
    QDir().mkpath(path);
    app.session().workspaces()->ingestWorkspace(path, true);
    app.ui().settle();
    QVERIFY(app.ui().click(QStringLiteral("sidebar.groupSwitcher.workspace")));
    const QString siteID = app.session().workspaces()->workspaces().front().id;

    QVERIFY(app.ui().click(QStringLiteral("workspace.menu.") + siteID));
    QVERIFY(app.ui().click(app.ui().waitForItem(QStringLiteral("sidebar.workspaceMenu.newBot"))));
    QVERIFY(app.ui().waitForItem(QStringLiteral("bot.editor.modal")));
    QCOMPARE(app.ui().find(QStringLiteral("bot.editor.workspace"))->property("displayText").toString(),
             QStringLiteral("site"));
    QVERIFY(app.ui().find(QStringLiteral("bot.editor.color.#8E8E93"))->property("selected").toBool());
    QVERIFY(app.ui().typeInto(QStringLiteral("bot.editor.name"), QStringLiteral("Builder")));
    app.ui().key(Qt::Key_Return);
    QVERIFY(app.ui().waitUntil([&] { return !app.ui().find(QStringLiteral("bot.editor.modal")); }));

    const DemoBot bot = app.session().roster()->bots().back();
    QCOMPARE(bot.name, QStringLiteral("Builder"));
    QCOMPARE(bot.workspace, QStringLiteral("site"));
    QCOMPARE(sections(app).front(), (Section{"site", {bot.id}}));
    app.session().roster()->waitForRosterWork();
    const std::optional<RosterBotSidebarItem> inEngine = findBot(engineRoster(), bot.id);
    QVERIFY(inEngine);
    QCOMPARE(inEngine->workspace, QStringLiteral("site"));
}

// The sections of the three groupings and the rows' details, from the
// grouping tabs and the time-sort chips.
void SidebarTest::eachGroupingPutsRowsInItsSections() {
    AppHarness app(offline());
    QVERIFY2(app.start(), qPrintable(app.failure()));
    addGroupingFixture(app);

    QVERIFY(app.ui().click(QStringLiteral("sidebar.groupSwitcher.tag")));
    QCOMPARE(sections(app), (QList<Section>{{"归档", {}},
                                            {"Research", {"b-a"}},
                                            {"写作", {"b-a", "b-e"}},
                                            {"运维", {"b-c"}},
                                            {"无标签", {"b-b", "b-d", "b-f", "b-g"}}}));
    QVERIFY(app.ui().find(QStringLiteral("sidebar.emptySection.归档")));
    // The tag grouping shows the workspace as the hint and no tag chip.
    QCOMPARE(rowOf(app, "写作", "b-a")->workspaceHint, QStringLiteral("site"));
    QCOMPARE(rowOf(app, "写作", "b-a")->tag, QString());
    QCOMPARE(rowOf(app, "无标签", "b-b")->workspaceHint, QString());
    QCOMPARE(rowOf(app, "无标签", "b-b")->meta, QStringLiteral("备注"));

    QVERIFY(app.ui().click(QStringLiteral("sidebar.groupSwitcher.time")));
    QCOMPARE(app.layout().sidebar()->sidebarGroupText(), QStringLiteral("time"));
    QCOMPARE(sections(app), (QList<Section>{{"最近 3 天", {"b-g", "b-a"}},
                                            {"最近 7 天", {"b-b", "b-c"}},
                                            {"最近 14 天", {"b-d", "b-e"}},
                                            {"更早", {"b-f"}}}));
    // Time labels of the key date; the first tag as the chip.
    QCOMPARE(rowOf(app, "最近 3 天", "b-a")->meta, QStringLiteral("3d"));
    QCOMPARE(rowOf(app, "最近 3 天", "b-a")->tag, QStringLiteral("Research"));
    QCOMPARE(rowOf(app, "最近 3 天", "b-g")->meta, QStringLiteral("刚刚"));

    QVERIFY(app.ui().click(QStringLiteral("sidebar.timeSort.created")));
    QCOMPARE(sections(app), (QList<Section>{{"最近 3 天", {"b-g", "b-b", "b-e"}},
                                            {"最近 7 天", {"b-f"}},
                                            {"最近 14 天", {"b-c"}},
                                            {"更早", {"b-a", "b-d"}}}));
    QCOMPARE(rowOf(app, "更早", "b-a")->meta, QStringLiteral("20d"));

    QVERIFY(app.ui().click(QStringLiteral("sidebar.groupSwitcher.workspace")));
    QCOMPARE(sections(app),
             (QList<Section>{{"site", {"b-a", "b-e"}},
                             {"kernel", {"b-c"}},
                             {"docs", {}},
                             {"ghost", {"b-d"}},
                             {design::L10n::Sidebar::defaultWorkspace(), {"b-b", "b-f", "b-g"}}}));
    QCOMPARE(rowOf(app, "site", "b-a")->tag, QStringLiteral("Research"));
    QCOMPARE(rowOf(app, "site", "b-a")->workspaceHint, QString());
    // Only named workspaces drag; only roots have a menu.
    QVERIFY(app.ui().find(QStringLiteral("sidebar.sectionHandle.site")));
    QVERIFY(app.ui().find(QStringLiteral("sidebar.sectionHandle.ghost")));
    QVERIFY(
        !app.ui().find(QStringLiteral("sidebar.sectionHandle.") + design::L10n::Sidebar::defaultWorkspace()));
    QCOMPARE(app.ui()
                 .all(QStringLiteral("workspace.menu.") + app.session().workspaces()->workspaces().front().id)
                 .size(),
             1);

    // A click on a bot row opens its chat.
    QVERIFY(app.ui().click(QStringLiteral("sidebar.bot.b-c")));
    QCOMPARE(app.session().roster()->currentBotID(), QStringLiteral("b-c"));
    QVERIFY(rowOf(app, "kernel", "b-c"));
    shootSidebar(app, QStringLiteral("sidebar-grouping-fixture"));
}

// The row's one trailing detail: the workspace hint first, then a tag chip
// on rows taller than 32, then the meta text of an idle bot.
void SidebarTest::aBotRowShowsAtMostOneTrailingDetail() {
    AppHarness app(offline());
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QQmlComponent component(&app.qmlEngine());
    component.setData("import Mirel.App\nDemoBotRow { name: \"Ada\" }", QUrl());
    std::unique_ptr<QObject> row(component.create());
    QVERIFY2(row, qPrintable(component.errorString()));
    struct Case {
        const char* hint;
        const char* tag;
        const char* status;
        const char* meta;
        double height;
        const char* shown;
        double badge;
    };
    const Case cases[] = {
        {"site", "写作", "idle", "备注", 36, "hint", 20}, {"site", "", "running", "备注", 30, "hint", 18},
        {"", "写作", "idle", "备注", 36, "tag", 20},      {"", "写作", "idle", "备注", 32, "meta", 18},
        {"", "", "idle", "备注", 36, "meta", 20},         {"", "", "running", "备注", 36, "", 20},
        {"", "", "waiting", "备注", 36, "", 20},          {"", "", "idle", "", 36, "", 20},
    };
    for (const Case& c : cases) {
        row->setProperty("workspaceHint", QString::fromUtf8(c.hint));
        row->setProperty("tag", QString::fromUtf8(c.tag));
        row->setProperty("status", QString::fromLatin1(c.status));
        row->setProperty("meta", QString::fromUtf8(c.meta));
        row->setProperty("rowHeight", c.height);
        const QString label = QStringLiteral("%1/%2/%3/%4").arg(c.hint, c.tag, c.status).arg(c.height);
        QVERIFY2(row->property("trailingKind").toString() == QLatin1String(c.shown), qPrintable(label));
        QCOMPARE(row->property("badgeSize").toDouble(), c.badge);
    }
}

// A name's direction controls are drawn as visible marks, never applied:
// "R", U+202E, "gnp.exe" must not read as "Rexe.png". The row's own name is
// left as it was given.
// Each search keystroke repaints only what changed; the frame the window
// then holds is the one drawn afresh, and the clear area over the rows that
// marks them changed adds nothing to it.
void SidebarTest::searchKeystrokesRepaintTheListAsAFreshFrameWould_data() {
    QTest::addColumn<QString>("appearance");
    QTest::newRow("light") << QStringLiteral("light");
    QTest::newRow("dark") << QStringLiteral("dark");
}

void SidebarTest::searchKeystrokesRepaintTheListAsAFreshFrameWould() {
    QFETCH(QString, appearance);
    AppHarness::Options options = offline();
    options.env["MIREL_APPEARANCE"] = appearance.toStdString();
    AppHarness app(options);
    QVERIFY2(app.start(), qPrintable(app.failure()));
    // Idle bots only, so that no badge moves between two pictures.
    const QStringList colors = BotDraftValidator::allowedColorHexes();
    std::vector<DemoBot> bots;
    for (int i = 0; i < 40; ++i) {
        std::vector<QString> tags;
        if (i % 3 != 0) {
            tags.push_back(QStringLiteral("标签 %1").arg(i % 4));
        }
        bots.emplace_back(QStringLiteral("b-%1").arg(i, 2, 10, QLatin1Char('0')),
                          QStringLiteral("Bot %1").arg(i), i % 5 == 0, mirel::app::MirelBotStatus::idle,
                          QStringLiteral("备注 %1").arg(i), std::move(tags),
                          i % 2 ? QStringLiteral("site") : QString(), colors[i % colors.size()],
                          QDateTime::currentDateTimeUtc().addDays(-i), QDateTime::currentDateTimeUtc());
    }
    app.session().roster()->setBots(std::move(bots));
    app.ui().settle();
    QScreen* screen = app.window()->screen();
    // What the window last put on the screen, drawn in parts.
    auto shown = [&] { return screen->grabWindow(app.window()->winId()).toImage(); };
    QQuickItem* rowsArea = app.ui().find(QStringLiteral("sidebar.rowsArea"));
    QVERIFY(rowsArea);
    for (const QString& text : {"bot 1", "bot", "bot 2", "bot 3", "", "标签 2", ""}) {
        app.layout().sidebar()->setSearchText(text);
        app.ui().settle();
        const QImage afresh = app.ui().grab();
        QVERIFY2(shown() == afresh, qPrintable(text));
        rowsArea->setVisible(false);
        QVERIFY2(app.ui().grab() == afresh, qPrintable(text));
        rowsArea->setVisible(true);
    }
}

void SidebarTest::aBotRowShowsTheDirectionControlsOfItsName() {
    AppHarness app(offline());
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QQmlComponent component(&app.qmlEngine());
    component.setData("import Mirel.App\nDemoBotRow { name: \"Ada\" }", QUrl());
    std::unique_ptr<QObject> row(component.create());
    QVERIFY2(row, qPrintable(component.errorString()));
    auto* title = row->findChild<QObject*>(QStringLiteral("botRow.title"));
    QVERIFY(title);
    const struct {
        QString name;
        QString shown;
    } cases[] = {
        {QStringLiteral("写作助手"), QStringLiteral("写作助手")},
        {QStringLiteral("R\u202Egnp.exe"), QStringLiteral("R[U+202E]gnp.exe")},
        {QStringLiteral("\u202A\u202B\u202C\u202Dx"), QStringLiteral("[U+202A][U+202B][U+202C][U+202D]x")},
        {QStringLiteral("a\u2066b\u2067c\u2068d\u2069"),
         QStringLiteral("a[U+2066]b[U+2067]c[U+2068]d[U+2069]")},
        {QStringLiteral("\u200Eab\u200F\u061C"), QStringLiteral("[U+200E]ab[U+200F][U+061C]")},
        // Neighbours of the controls are ordinary text.
        {QStringLiteral("a\u2029\u2065\u200D"), QStringLiteral("a\u2029\u2065\u200D")},
    };
    for (const auto& c : cases) {
        row->setProperty("name", c.name);
        QCOMPARE(title->property("text").toString(), c.shown);
        QCOMPARE(row->property("name").toString(), c.name);
    }
}

// Pins and folded sections are the session's: the list built anew (here by
// leaving the chat layout and coming back) shows them as they were.
void SidebarTest::workspacePinsAndFoldsSurviveTheListBeingBuiltAgain() {
    AppHarness app(offline());
    QVERIFY2(app.start(), qPrintable(app.failure()));
    addGroupingFixture(app);
    QVERIFY(app.ui().click(QStringLiteral("sidebar.groupSwitcher.workspace")));
    const QString kernelID = app.session().workspaces()->workspaces()[1].id;

    QVERIFY(app.ui().click(QStringLiteral("workspace.menu.") + kernelID));
    QQuickItem* pin = app.ui().waitForItem(QStringLiteral("sidebar.workspaceMenu.pin"));
    QVERIFY(pin);
    QCOMPARE(pin->property("text").toString(), QStringLiteral("置顶"));
    QVERIFY(app.ui().click(pin));
    QCOMPARE(titles(app).mid(0, 3), (QStringList{"kernel", "site", "docs"}));

    QVERIFY(app.ui().click(QStringLiteral("sidebar.section.site")));
    QVERIFY(app.session().sidebar()->collapsedWorkspaceSections().contains(QStringLiteral("site")));
    QCOMPARE(sections(app)[1], (Section{"site", {}, true}));
    // A tag or time header folds nothing.
    QVERIFY(app.ui().click(QStringLiteral("sidebar.groupSwitcher.tag")));
    QVERIFY(app.ui().click(QStringLiteral("sidebar.section.写作")));
    QCOMPARE(sections(app)[2], (Section{"写作", {"b-a", "b-e"}}));

    app.layout().toggleMode();
    app.ui().settle();
    QVERIFY(!app.ui().find(QStringLiteral("sidebar.list")));
    app.layout().toggleMode();
    app.ui().settle();
    QVERIFY(app.ui().click(QStringLiteral("sidebar.groupSwitcher.workspace")));
    QCOMPARE(sections(app).mid(0, 2), (QList<Section>{{"kernel", {"b-c"}}, {"site", {}, true}}));
    QVERIFY(app.ui().click(QStringLiteral("workspace.menu.") + kernelID));
    QCOMPARE(app.ui().waitForItem(QStringLiteral("sidebar.workspaceMenu.pin"))->property("text").toString(),
             QStringLiteral("取消置顶"));
    app.ui().key(Qt::Key_Escape);

    // Unfolded by a second click.
    QVERIFY(app.ui().click(QStringLiteral("sidebar.section.site")));
    QCOMPARE(sections(app)[1], (Section{"site", {"b-a", "b-e"}}));
}

// The search text, trimmed and lower-cased, matches names and tags only;
// a miss shows the empty state (or, in the tag grouping, the custom tags'
// empty sections) and "清空搜索" clears the field.
void SidebarTest::searchFiltersRowsByNameAndTag() {
    AppHarness app(offline());
    QVERIFY2(app.start(), qPrintable(app.failure()));
    addGroupingFixture(app);
    QVERIFY(app.ui().click(QStringLiteral("sidebar.groupSwitcher.time")));

    struct Case {
        QString typed;
        QStringList bots;
    };
    QQuickItem* searchInput =
        app.ui().find(QStringLiteral("sidebar.search"))->property("input").value<QQuickItem*>();
    QVERIFY(searchInput);
    const QList<Case> cases = {
        {QStringLiteral("  ADA "), {"b-a"}},
        {QStringLiteral("sea"), {"b-a"}}, // part of the tag Research
        {QStringLiteral("写作"), {"b-a", "b-e"}},
        {QStringLiteral("y"), {"b-c", "b-f"}},
        {QStringLiteral("kernel"), {}}, // a workspace only
        {QStringLiteral("备注"), {}},   // the meta text only
    };
    for (const Case& c : cases) {
        app.layout().sidebar()->setSearchText(QString());
        QVERIFY(app.ui().typeInto(searchInput, c.typed));
        QCOMPARE(app.layout().sidebar()->searchText(), c.typed);
        QStringList shown;
        for (const Section& section : sections(app)) {
            shown += section.bots;
        }
        std::sort(shown.begin(), shown.end());
        QVERIFY2(shown == c.bots, qPrintable(c.typed + ": " + shown.join(',')));
    }

    // The tag grouping counts the bots the search keeps.
    app.layout().sidebar()->setSearchText(QStringLiteral("写作"));
    QVERIFY(app.ui().click(QStringLiteral("sidebar.groupSwitcher.tag")));
    QCOMPARE(app.ui().find(QStringLiteral("sidebar.botCount"))->property("text").toString(),
             QStringLiteral("共 2 个"));
    app.layout().sidebar()->setSearchText(QStringLiteral("备注"));
    QVERIFY(app.ui().click(QStringLiteral("sidebar.groupSwitcher.time")));

    QQuickItem* empty = app.ui().find(QStringLiteral("sidebar.emptyState"));
    QVERIFY(empty);
    QCOMPARE(empty->property("title").toString(), QStringLiteral("没有找到匹配的 Bot"));
    // In the tag grouping the custom tags keep their sections.
    QVERIFY(app.ui().click(QStringLiteral("sidebar.groupSwitcher.tag")));
    QVERIFY(!app.ui().find(QStringLiteral("sidebar.emptyState")));
    QCOMPARE(sections(app), (QList<Section>{{"归档", {}}, {"Research", {}}}));
    QVERIFY(app.ui().find(QStringLiteral("sidebar.emptySection.Research")));

    QVERIFY(app.ui().click(QStringLiteral("sidebar.groupSwitcher.time")));
    QVERIFY(app.ui().click(findIn(app.ui().find(QStringLiteral("sidebar.emptyState")),
                                  QStringLiteral("emptyState.secondaryAction"))));
    QCOMPARE(app.layout().sidebar()->searchText(), QString());
    QCOMPARE(sections(app).size(), 4);
}

// "+ 新建标签", the ellipsis menu's rename and the header's context menu's
// delete: each changes the sections, the session's roster and the engine's.
// Search, roster and grouping changes reach the list as rows taken out,
// moved and put in, a reset only where no row stays (a new grouping): after
// every step the rows are those a list built afresh from the same inputs
// has, in its order and sections, under Qt's model tester; a row that stays
// through a narrowing and widening search keeps its item.
void SidebarTest::listChangesKeepRowsInOrderAndTheirItems() {
    AppHarness app(offline());
    QVERIFY2(app.start(), qPrintable(app.failure()));
    addGroupingFixture(app);
    app::SidebarListModel* model = sidebarModel(app);
    QVERIFY(model);
    RosterArea& roster = *app.session().roster();
    apptest::ListModelWatch watch(model);
    int resets = 0;
    connect(model, &QAbstractItemModel::modelReset, this, [&] { ++resets; });
    auto afresh = [&] { return apptest::rowsAfresh(app.session().sidebar()->listInputs(), *model); };
    auto withBots = [&](const std::function<void(std::vector<DemoBot>&)>& change) {
        std::vector<DemoBot> bots = roster.bots();
        change(bots);
        roster.setBots(bots);
    };
    auto bot = [&](std::vector<DemoBot>& bots, const char* id) -> DemoBot& {
        return *std::find_if(bots.begin(), bots.end(), [&](const DemoBot& b) { return b.id == id; });
    };

    QPointer<QQuickItem> ada = app.ui().find(QStringLiteral("sidebar.bot.b-a"));
    QVERIFY(ada);
    struct Step {
        const char* name;
        std::function<void()> change;
        bool reset;
        bool keepsAda = false; // Ada's row stays and keeps its item
    };
    const std::vector<Step> steps = {
        {"search narrows", [&] { app.layout().sidebar()->setSearchText(QStringLiteral("a")); }, false, true},
        {"search widens", [&] { app.layout().sidebar()->setSearchText(QString()); }, false, true},
        {"a bot renamed",
         [&] { withBots([&](auto& bots) { bot(bots, "b-a").name = QStringLiteral("Zed"); }); }, false},
        {"a bot moves to another tag and its section goes",
         [&] { withBots([&](auto& bots) { bot(bots, "b-c").tags = {QStringLiteral("写作")}; }); }, false},
        {"the roster in reverse, sections in a new order",
         [&] { withBots([](auto& bots) { std::reverse(bots.begin(), bots.end()); }); }, false},
        {"a bot gone and one new",
         [&] {
             withBots([&](auto& bots) {
                 DemoBot hal = bot(bots, "b-b");
                 hal.id = QStringLiteral("b-h");
                 hal.name = QStringLiteral("Hal");
                 hal.tags = {QStringLiteral("Research")};
                 bots.erase(
                     std::find_if(bots.begin(), bots.end(), [](const DemoBot& b) { return b.id == "b-b"; }));
                 bots.insert(bots.begin() + 1, hal);
             });
         },
         false},
        {"time grouping", [&] { app.layout().sidebar()->setSidebarGroupText(QStringLiteral("time")); }, true},
        {"a bot active now moves up",
         [&] {
             withBots([&](auto& bots) { bot(bots, "b-f").lastActiveAt = QDateTime::currentDateTimeUtc(); });
         },
         false},
        {"sorted by creation",
         [&] { app.layout().sidebar()->setTimeSortModeText(QStringLiteral("created")); }, false},
        {"workspace grouping",
         [&] { app.layout().sidebar()->setSidebarGroupText(QStringLiteral("workspace")); }, true},
        {"a section folded", [&] { app.session().sidebar()->toggleWorkspaceSectionCollapsed("site"); },
         false},
        {"search in the workspace grouping",
         [&] { app.layout().sidebar()->setSearchText(QStringLiteral("e")); }, false},
        {"search cleared, section unfolded",
         [&] {
             app.layout().sidebar()->setSearchText(QString());
             app.session().sidebar()->toggleWorkspaceSectionCollapsed("site");
         },
         false},
    };
    for (const Step& step : steps) {
        const int resetsBefore = resets;
        step.change();
        app.ui().settle();
        QVERIFY2(model->rows() == afresh(), step.name);
        QVERIFY2((resets > resetsBefore) == step.reset, step.name);
        QVERIFY2(watch.fault().isEmpty(), qPrintable(QString::fromUtf8(step.name) + ": " + watch.fault()));
        if (step.keepsAda) {
            QVERIFY2(ada, step.name);
            QCOMPARE(app.ui().find(QStringLiteral("sidebar.bot.b-a")), ada.data());
        }
    }
}

void SidebarTest::tagsAreCreatedRenamedAndDeletedThroughTheirMenus() {
    AppHarness app(qexBase());
    QVERIFY2(app.start(), qPrintable(app.failure()));
    const QString ada = storeBot(app, "Ada", {"Drafts"});
    const QString bob = storeBot(app, "Bob", {});
    RosterArea& roster = *app.session().roster();

    QVERIFY(app.ui().click(QStringLiteral("sidebar.newTag")));
    QVERIFY(app.ui().waitForItem(QStringLiteral("sidebar.newTagAlert")));
    QVERIFY(app.ui().typeInto(app.ui().find(QStringLiteral("sidebar.newTagAlert.field")),
                              QStringLiteral(" Research ")));
    shootSidebar(app, QStringLiteral("sidebar-new-tag-alert"));
    QVERIFY(app.ui().click(QStringLiteral("sidebar.newTagAlert.confirm")));
    QVERIFY(roster.session().sidebar()->customTags().contains(QStringLiteral("Research")));
    QVERIFY(sections(app).contains(Section{"Research", {}}));
    // "无标签" and an existing tag are refused.
    for (const QString& refused : {QStringLiteral("无标签"), QStringLiteral("Research")}) {
        QVERIFY(app.ui().click(QStringLiteral("sidebar.newTag")));
        QVERIFY(
            app.ui().typeInto(app.ui().waitForItem(QStringLiteral("sidebar.newTagAlert.field")), refused));
        QVERIFY(app.ui().click(QStringLiteral("sidebar.newTagAlert.confirm")));
    }
    QCOMPARE(roster.session().sidebar()->customTags().count(QStringLiteral("Research")), 1);
    QVERIFY(!roster.session().sidebar()->customTags().contains(QStringLiteral("无标签")));

    // Rename Drafts from its ellipsis menu: the alert names it; a blank name
    // saves nothing.
    QVERIFY(app.ui().click(QStringLiteral("tag.menu.Drafts")));
    QVERIFY(app.ui().click(app.ui().waitForItem(QStringLiteral("sidebar.tagMenu.rename"))));
    QQuickItem* alert = app.ui().waitForItem(QStringLiteral("sidebar.renameTagAlert"));
    QVERIFY(alert);
    QCOMPARE(app.ui().find(QStringLiteral("sidebar.renameTagAlert.message"))->property("text").toString(),
             QStringLiteral("将「Drafts」重命名"));
    QQuickItem* field = app.ui().find(QStringLiteral("sidebar.renameTagAlert.field"));
    QCOMPARE(field->property("text").toString(), QStringLiteral("Drafts"));
    field->setProperty("text", QString());
    QVERIFY(app.ui().typeInto(field, QStringLiteral("   ")));
    QVERIFY(app.ui().click(QStringLiteral("sidebar.renameTagAlert.confirm")));
    QCOMPARE(sessionBot(app, ada)->tags, std::vector<QString>{QStringLiteral("Drafts")});
    QVERIFY(app.ui().click(QStringLiteral("tag.menu.Drafts")));
    QVERIFY(app.ui().click(app.ui().waitForItem(QStringLiteral("sidebar.tagMenu.rename"))));
    field = app.ui().waitForItem(QStringLiteral("sidebar.renameTagAlert.field"));
    field->setProperty("text", QString());
    QVERIFY(app.ui().typeInto(field, QStringLiteral("Notes")));
    app.ui().key(Qt::Key_Return);
    QCOMPARE(sessionBot(app, ada)->tags, std::vector<QString>{QStringLiteral("Notes")});
    QVERIFY(sections(app).contains(Section{"Notes", {ada}}));
    QVERIFY(!titles(app).contains(QStringLiteral("Drafts")));

    // Delete Research from the header's context menu; the untagged section's
    // menu only offers a new tag.
    QVERIFY(app.ui().click(QStringLiteral("sidebar.section.无标签"), Qt::RightButton));
    QVERIFY(app.ui().waitForItem(QStringLiteral("sidebar.headerMenu.untagged.newTag")));
    QVERIFY(!app.ui().find(QStringLiteral("sidebar.headerMenu.deleteTag")));
    app.ui().key(Qt::Key_Escape);
    QVERIFY(app.ui().click(QStringLiteral("sidebar.section.Research"), Qt::RightButton));
    QVERIFY(app.ui().click(app.ui().waitForItem(QStringLiteral("sidebar.headerMenu.deleteTag"))));
    QVERIFY(!roster.session().sidebar()->customTags().contains(QStringLiteral("Research")));
    QVERIFY(!titles(app).contains(QStringLiteral("Research")));
    QVERIFY(sections(app).contains(Section{"无标签", {bob}}) ||
            sections(app).contains(Section{"无标签", {RosterArea::placeholderBotID, bob}}));

    roster.waitForRosterWork();
    const RosterSnapshot stored = engineRoster();
    QVERIFY(!engineTags(stored).contains(QStringLiteral("Research")));
    QVERIFY(!engineTags(stored).contains(QStringLiteral("Drafts")));
    QCOMPARE(findBot(stored, ada)->tags, std::vector<QString>{QStringLiteral("Notes")});
}

// A bot row dropped on a tag section gets that one tag, on "无标签" none; on
// a workspace section it moves there, on the default section back to the
// default workspace; the time grouping takes no drop.
void SidebarTest::draggingABotOntoASectionMovesIt() {
    AppHarness app(qexBase());
    QVERIFY2(app.start(), qPrintable(app.failure()));
    for (const char* name : {"site", "kernel"}) {
        const QString path = app.homePath() + QStringLiteral("/work/") + QString::fromLatin1(name);
        QDir().mkpath(path);
        app.session().workspaces()->ingestWorkspace(path, true);
    }
    const QString ada = storeBot(app, "Ada", {"A", "B"}, "site");
    storeBot(app, "Bob", {"C"});
    storeBot(app, "Cy", {});
    RosterArea& roster = *app.session().roster();

    QVERIFY(dragOnto(app, "sidebar.bot." + ada, "sidebar.section.C"));
    QCOMPARE(sessionBot(app, ada)->tags, std::vector<QString>{QStringLiteral("C")});
    QVERIFY(dragOnto(app, "sidebar.bot." + ada, "sidebar.section.无标签"));
    QVERIFY(sessionBot(app, ada)->tags.empty());
    roster.waitForRosterWork();
    QVERIFY(findBot(engineRoster(), ada)->tags.empty());

    QVERIFY(app.ui().click(QStringLiteral("sidebar.groupSwitcher.workspace")));
    QVERIFY(dragOnto(app, "sidebar.bot." + ada, "sidebar.section.kernel"));
    QCOMPARE(sessionBot(app, ada)->workspace, QStringLiteral("kernel"));
    QVERIFY(sections(app).contains(Section{"kernel", {ada}}));
    roster.waitForRosterWork();
    QCOMPARE(findBot(engineRoster(), ada)->workspace, QStringLiteral("kernel"));
    // Dropped on a bot row of a section, the same as on its header.
    QVERIFY(dragOnto(app, "sidebar.bot." + ada, "sidebar.emptySection.site"));
    QCOMPARE(sessionBot(app, ada)->workspace, QStringLiteral("site"));
    QVERIFY(
        dragOnto(app, "sidebar.bot." + ada, "sidebar.section." + design::L10n::Sidebar::defaultWorkspace()));
    QCOMPARE(sessionBot(app, ada)->workspace, QString());
    roster.waitForRosterWork();
    QCOMPARE(findBot(engineRoster(), ada)->workspace, QString());

    QVERIFY(app.ui().click(QStringLiteral("sidebar.groupSwitcher.time")));
    const std::vector<DemoBot> before = roster.bots();
    QVERIFY(dragOnto(app, "sidebar.bot." + ada, "sidebar.section.最近 3 天"));
    QCOMPARE(roster.bots(), before);
}

// A workspace header dropped on another workspace's section takes that
// section's place; on its own or the default section nothing changes.
void SidebarTest::draggingAWorkspaceHeaderReordersTheSections() {
    AppHarness app(qexBase());
    QVERIFY2(app.start(), qPrintable(app.failure()));
    for (const char* name : {"site", "kernel", "docs"}) {
        const QString path = app.homePath() + QStringLiteral("/work/") + QString::fromLatin1(name);
        QDir().mkpath(path);
        app.session().workspaces()->ingestWorkspace(path, true);
    }
    app.ui().settle();
    QVERIFY(app.ui().click(QStringLiteral("sidebar.groupSwitcher.workspace")));
    const QString defaultTitle = design::L10n::Sidebar::defaultWorkspace();
    QCOMPARE(titles(app), (QStringList{"site", "kernel", "docs", defaultTitle}));

    QVERIFY(dragOnto(app, "sidebar.section.docs", "sidebar.section.site"));
    QCOMPARE(titles(app), (QStringList{"docs", "site", "kernel", defaultTitle}));
    QVERIFY(dragOnto(app, "sidebar.section.docs", "sidebar.section.kernel"));
    QCOMPARE(titles(app), (QStringList{"site", "kernel", "docs", defaultTitle}));
    QVERIFY(dragOnto(app, "sidebar.section.site", "sidebar.section." + defaultTitle));
    QVERIFY(dragOnto(app, "sidebar.section.site", "sidebar.section.site"));
    // The default section has no handle and does not drag.
    QVERIFY(dragOnto(app, "sidebar.section." + defaultTitle, "sidebar.section.site"));
    QCOMPARE(titles(app), (QStringList{"site", "kernel", "docs", defaultTitle}));
    QStringList order;
    for (const FileNode& root : app.session().workspaces()->workspaces()) {
        order.append(root.name);
    }
    QCOMPARE(order, (QStringList{"site", "kernel", "docs"}));
    QVERIFY(!app.events(QStringLiteral("ui.session"), QStringLiteral("workspace.reordered")).empty());
}

// "删除工作区" removes the workspace from the session (its bots move to the
// default one) while another remains; the last one stays.
void SidebarTest::aWorkspaceIsDeletedFromItsMenuWhileAnotherRemains() {
    AppHarness app(qexBase());
    QVERIFY2(app.start(), qPrintable(app.failure()));
    for (const char* name : {"site", "kernel"}) {
        const QString path = app.homePath() + QStringLiteral("/work/") + QString::fromLatin1(name);
        QDir().mkpath(path);
        app.session().workspaces()->ingestWorkspace(path, true);
    }
    const QString ada = storeBot(app, "Ada", {}, "site");
    app.ui().settle();
    QVERIFY(app.ui().click(QStringLiteral("sidebar.groupSwitcher.workspace")));
    const QString siteID = app.session().workspaces()->workspaces()[0].id;
    const QString kernelID = app.session().workspaces()->workspaces()[1].id;

    QVERIFY(app.ui().click(QStringLiteral("workspace.menu.") + siteID));
    QVERIFY(app.ui().click(app.ui().waitForItem(QStringLiteral("sidebar.workspaceMenu.delete"))));
    QCOMPARE(app.session().workspaces()->workspaces().size(), size_t(1));
    QVERIFY(!titles(app).contains(QStringLiteral("site")));
    QCOMPARE(sessionBot(app, ada)->workspace, QString());

    QVERIFY(app.ui().click(QStringLiteral("workspace.menu.") + kernelID));
    QVERIFY(app.ui().click(app.ui().waitForItem(QStringLiteral("sidebar.workspaceMenu.delete"))));
    QCOMPARE(app.session().workspaces()->workspaces().size(), size_t(1));
    QVERIFY(titles(app).contains(QStringLiteral("kernel")));
}

void SidebarTest::screenshotsOfThirtyBotsInEachGrouping() {
    if (qEnvironmentVariableIsEmpty("MIREL_SCREENSHOT_DIR")) {
        QSKIP("MIREL_SCREENSHOT_DIR is not set");
    }
    for (const char* appearance : {"light", "dark"}) {
        AppHarness::Options options;
        options.engine = std::nullopt;
        options.env = {{"MIREL_APPEARANCE", appearance}};
        AppHarness app(options);
        QVERIFY2(app.start(), qPrintable(app.failure()));
        addThirtyBots(app);
        for (const char* grouping : {"tag", "time", "workspace"}) {
            app.layout().sidebar()->setSidebarGroupText(QString::fromLatin1(grouping));
            app.ui().settle();
            shootSidebar(app, QStringLiteral("sidebar-%1-%2").arg(grouping, appearance));
        }
        // Filtered by the search field, in the tag grouping.
        app.layout().sidebar()->setSidebarGroupText(QStringLiteral("tag"));
        app.layout().sidebar()->setSearchText(QStringLiteral("an"));
        app.session().selectBot(QStringLiteral("b-12"));
        app.ui().settle();
        shootSidebar(app, QStringLiteral("sidebar-tag-filtered-%1").arg(appearance));
        // The keyboard on the filtered list: Tab from a row to the next.
        if (QQuickItem* row = app.ui().find(QStringLiteral("sidebar.bot.b-10"))) {
            row->forceActiveFocus(Qt::TabFocusReason);
            app.ui().key(Qt::Key_Tab);
            shootSidebar(app, QStringLiteral("sidebar-tag-filtered-focus-%1").arg(appearance));
        }
        app.layout().sidebar()->setSearchText(QString());
        app.ui().settle();
        // The workspace menu and the sheet, over the list.
        app.ui().click(QStringLiteral("workspace.menu.") +
                       app.session().workspaces()->workspaces().front().id);
        app.ui().waitForItem(QStringLiteral("sidebar.workspaceMenu.pin"));
        shootSidebar(app, QStringLiteral("sidebar-workspace-menu-%1").arg(appearance));
        app.ui().key(Qt::Key_Escape);
        app.ui().click(QStringLiteral("sidebar.newBot"));
        app.ui().waitForItem(QStringLiteral("bot.editor.modal"));
        app.ui().click(QStringLiteral("bot.editor.kind.group"));
        app.ui().click(QStringLiteral("bot.editor.save"));
        app.ui().screenshot(QStringLiteral("sidebar-new-group-sheet-%1").arg(appearance));
        app.ui().key(Qt::Key_Escape);
    }
}

QTEST_MAIN(SidebarTest)
#include "tst_sidebar.moc"
