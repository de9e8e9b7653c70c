// The memory panel in the real window over the stand-in engine and the
// scripted model: what the user remembers and undoes in the panel is
// the bot's real memory (it reaches the model's prompt and outlives a
// restart), search narrows the cards, a group's panel shows the group's
// memory, and without an engine the panel says that its list is local.
#include <QtTest>

#include "Client/MemoryRpcClient.h"
#include "Engine/EngineClient.h"
#include "Engine/EngineMemoryMethods.h"
#include "InspectorPanelFixture.h"
#include "Models/MemoryItemListModel.h"
#include "Views/MemoryPanelHost.h"

using namespace mirel;
using mirel::app::InspectorKind;
using mirel::app::MemoryPanelHost;
using mirel::testing::AppHarness;
using mirel::testing::ModelScript;
using mirel::testing::WindowDriver;
using mirel::testing::panels::shootLightAndDark;

namespace {

struct Desk {
    explicit Desk(AppHarness::Options options = testing::panels::standInEngine()) : app(std::move(options)) {}

    WindowDriver& ui() { return app.ui(); }
    MemoryPanelHost* host() {
        return testing::panels::hostOf<MemoryPanelHost>(ui().find(QStringLiteral("panel.memory.live")));
    }
    // Opens the memory tab and waits until its first load has ended.
    bool openPanel() {
        return testing::panels::openPanel(app, InspectorKind::memory, QStringLiteral("panel.memory.live")) &&
               settled();
    }
    bool settled() {
        return WindowDriver::waitUntil([&] {
            MemoryPanelHost* h = host();
            return h && !h->busy() && h->phase() != QLatin1String("loading") &&
                   h->phase() != QLatin1String("idle");
        });
    }
    QStringList bodies() {
        QStringList out;
        if (MemoryPanelHost* h = host()) {
            for (const MemoryItemSummary& item : h->items()->rows()) {
                out << item.body;
            }
        }
        return out;
    }
    bool remember(const QString& title, const QString& body) {
        if (!ui().typeInto(QStringLiteral("memory.draftTitle"), title) ||
            !ui().typeInto(QStringLiteral("memory.draftBody"), body)) {
            return false;
        }
        return ui().click(QStringLiteral("memory.remember")) && settled();
    }
    // What the engine holds for the scope, read past the panel.
    std::vector<MemoryItemSummary> engineList(const QString& scope) {
        MemoryRpcClient client(app.session().services().engineClient().memoryInvoke(), nullptr);
        return client.list(scope);
    }
    QString newBot(const QString& name, bool isGroup = false) {
        return testing::panels::newBot(app, name, isGroup);
    }

    AppHarness app;
};

} // namespace

class MemoryPanelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void anEntryRememberedInThePanelReachesTheNextPromptAndOutlivesARestart() {
        Desk d;
        QVERIFY2(d.app.start(), qPrintable(d.app.failure()));
        const QString bot = d.newBot("Memo");
        QVERIFY(d.openPanel());
        QVERIFY(!d.host()->isLocal());
        QCOMPARE(d.host()->phase(), QString("empty"));
        QQuickItem* note = d.ui().find(QStringLiteral("memory.localNote"));
        QVERIFY(!note || !note->isVisible());

        QVERIFY(d.remember("Indentation", "The user indents with tabs"));
        QVERIFY2(d.host()->phase() == QLatin1String("ready"), qPrintable(d.host()->message()));
        QCOMPARE(d.bodies(), QStringList{"The user indents with tabs"});
        QCOMPARE(d.engineList(app::botMemoryScope(bot)).size(), size_t(1));
        shootLightAndDark(d.app, "memory-panel");

        d.app.model().enqueue(ModelScript::text({"Noted"}));
        d.app.send("How do I indent?");
        QVERIFY(d.app.waitForReply(ChatMessageStatus::done));
        const auto requests = d.app.model().requests();
        QVERIFY(!requests.empty());
        QVERIFY2(QString::fromStdString(requests.back().body).contains("The user indents with tabs"),
                 requests.back().body.c_str());

        QVERIFY2(d.app.restart(), qPrintable(d.app.failure()));
        d.app.session().roster()->setCurrentBotID(bot);
        QVERIFY(d.openPanel());
        QVERIFY(
            WindowDriver::waitUntil([&] { return d.bodies() == QStringList{"The user indents with tabs"}; }));
    }

    // Cards have no actions: a click on one loads nothing, so the next
    // "记住" adds an entry beside it and never rewrites it; undo walks back.
    void aCardClickChangesNothingAndUndoWalksBack() {
        Desk d;
        QVERIFY2(d.app.start(), qPrintable(d.app.failure()));
        const QString bot = d.newBot("Editor");
        QVERIFY(d.openPanel());
        QVERIFY(d.remember("Release", "We ship on Mondays"));

        const QString id = d.engineList(app::botMemoryScope(bot)).at(0).id;
        const qint64 rev = d.engineList(app::botMemoryScope(bot)).at(0).rev;
        QQuickItem* card = d.ui().waitForItem(QStringLiteral("memory.card.") + id);
        QVERIFY(card);
        QVERIFY(d.ui().click(card));
        QCOMPARE(d.ui().find(QStringLiteral("memory.draftTitle"))->property("text").toString(), QString());
        QCOMPARE(d.ui().find(QStringLiteral("memory.draftBody"))->property("text").toString(), QString());
        QVERIFY(d.remember("Release", "and Fridays"));
        auto held = d.engineList(app::botMemoryScope(bot));
        QCOMPARE(held.size(), size_t(2));
        QCOMPARE(held[0].body, QString("We ship on Mondays"));
        QCOMPARE(held[1].body, QString("and Fridays"));
        QVERIFY(held[0].rev > rev);
        QCOMPARE(d.bodies().size(), 2);

        QVERIFY(d.ui().click(QStringLiteral("memory.undo")) && d.settled());
        QCOMPARE(d.bodies(), QStringList{"We ship on Mondays"});
        QVERIFY(d.ui().click(QStringLiteral("memory.undo")) && d.settled());
        QCOMPARE(d.engineList(app::botMemoryScope(bot)).size(), size_t(0));
        QCOMPARE(d.host()->phase(), QString("empty"));
    }

    // A refused call shows the panel's fixed message alone; what the engine
    // said is in the log.
    void aFailureShowsTheFixedMessageAndLogsTheDetail() {
        Desk d;
        QVERIFY2(d.app.start(), qPrintable(d.app.failure()));
        d.newBot("Refused");
        QVERIFY(d.openPanel());
        // A reload set off late by the new bot's notices (on a busy machine)
        // supersedes a search still in flight, whose answer is then dropped:
        // search again until the search's own answer is shown.
        QVERIFY(WindowDriver::waitUntil([&] {
            MemoryPanelHost* h = d.host();
            if (!h->busy() && h->phase() != QLatin1String("offline") &&
                h->phase() != QLatin1String("loading")) {
                h->search(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
            }
            return h->phase() == QLatin1String("offline");
        }));
        QCOMPARE(d.host()->message(), QString("搜索失败，请稍后重试"));
        QCOMPARE(d.ui().find(QStringLiteral("memory.placeholder"))->property("text").toString(),
                 QString("搜索失败，请稍后重试"));
        const auto logged = d.app.events(QStringLiteral("ui.memory"), QStringLiteral("panel.failed"));
        QCOMPARE(logged.size(), size_t(1));
        QVERIFY(logged[0].fields.at(QStringLiteral("detail")).contains(QStringLiteral("NUL")));
    }

    // Each draft field takes a click anywhere on it: after typing in the
    // body, a click in the middle (or near the bottom) of the title puts
    // the caret there, and back again.
    void aClickAnywhereOnADraftFieldFocusesIt() {
        Desk d;
        QVERIFY2(d.app.start(), qPrintable(d.app.failure()));
        d.newBot("Clicker");
        QVERIFY(d.openPanel());
        QVERIFY(d.ui().typeInto(QStringLiteral("memory.draftBody"), "body"));
        QQuickItem* title = d.ui().find(QStringLiteral("memory.draftTitle"));
        QQuickItem* body = d.ui().find(QStringLiteral("memory.draftBody"));
        QVERIFY(title && body);
        for (const qreal at : {0.5, 0.85}) {
            QVERIFY(d.ui().clickAt(title, QPointF(title->width() / 2, title->height() * at)));
            QVERIFY2(title->hasActiveFocus(), qPrintable(QString::number(at)));
            d.ui().type(QStringLiteral("t"));
            QVERIFY(d.ui().clickAt(body, QPointF(body->width() / 2, body->height() * at)));
            QVERIFY2(body->hasActiveFocus(), qPrintable(QString::number(at)));
        }
        QCOMPARE(title->property("text").toString(), QStringLiteral("tt"));
        shootLightAndDark(d.app, "memory-panel-drafts");
    }

    void searchNarrowsTheCardsAndABlankQueryShowsThemAll() {
        Desk d;
        QVERIFY2(d.app.start(), qPrintable(d.app.failure()));
        d.newBot("Finder");
        QVERIFY(d.openPanel());
        QVERIFY(d.remember("Release", "We ship on Fridays"));
        QVERIFY(d.remember("Style", "Prefer short functions"));
        QCOMPARE(d.bodies().size(), 2);

        QVERIFY(d.ui().typeInto(QStringLiteral("memory.search"), "Fridays"));
        d.ui().key(Qt::Key_Return);
        QVERIFY(d.settled());
        QCOMPARE(d.bodies(), QStringList{"We ship on Fridays"});

        d.ui().key(Qt::Key_A, Qt::ControlModifier);
        d.ui().type("nothing-like-this");
        d.ui().key(Qt::Key_Return);
        QVERIFY(d.settled());
        QCOMPARE(d.host()->phase(), QString("empty"));

        d.ui().key(Qt::Key_A, Qt::ControlModifier);
        d.ui().type("  ");
        d.ui().key(Qt::Key_Return);
        QVERIFY(d.settled());
        QCOMPARE(d.bodies().size(), 2);
    }

    void aGroupsPanelShowsTheGroupsEntriesAndTheTeamScopeTheTeams() {
        Desk d;
        QVERIFY2(d.app.start(), qPrintable(d.app.failure()));
        const QString bot = d.newBot("Solo");
        const QString group = d.newBot("Crew", true);
        MemoryRpcClient client(d.app.session().services().engineClient().memoryInvoke(), nullptr);
        client.write({app::botMemoryScope(bot), "a", "", "Solo likes tea", {}});
        client.write({app::groupMemoryScope(group), "b", "", "The crew meets at nine", {}});
        client.write({app::teamMemoryScope(), "c", "", "The team writes in English", {}});

        d.app.session().roster()->setCurrentBotID(group);
        QVERIFY(d.openPanel());
        QVERIFY(WindowDriver::waitUntil([&] { return d.bodies() == QStringList{"The crew meets at nine"}; }));
        d.host()->setScope("team");
        QVERIFY(d.settled());
        QCOMPARE(d.bodies(), QStringList{"The team writes in English"});
        d.host()->setScope("bot");
        d.app.session().roster()->setCurrentBotID(bot);
        QVERIFY(WindowDriver::waitUntil([&] { return d.bodies() == QStringList{"Solo likes tea"}; }));
    }

    // A change that another part of the app makes on the engine comes back
    // as the engine's "memory.updated": the panel shows it without being
    // asked to reload, and a change to another bot's memory leaves it alone.
    void thePanelFollowsTheEnginesMemoryUpdates() {
        Desk d;
        QVERIFY2(d.app.start(), qPrintable(d.app.failure()));
        const QString other = d.newBot("Elsewhere");
        const QString bot = d.newBot("Watcher");
        QVERIFY(d.openPanel());
        QCOMPARE(d.host()->phase(), QString("empty"));
        QSignalSpy phases(d.host(), &MemoryPanelHost::phaseChanged);

        MemoryRpcClient client(d.app.session().services().engineClient().memoryInvoke(), nullptr);
        client.write({app::botMemoryScope(other), "x", "", "Not for this panel", {}});
        d.app.settle();
        d.ui().settle();
        QCOMPARE(phases.count(), 0);
        QCOMPARE(d.host()->phase(), QString("empty"));

        client.write({app::botMemoryScope(bot), "y", "Deploys", "Deploys happen at noon", {}});
        QVERIFY(WindowDriver::waitUntil([&] { return d.bodies() == QStringList{"Deploys happen at noon"}; }));
        QCOMPARE(d.host()->phase(), QString("ready"));
        QVERIFY(d.ui().waitForItem(QStringLiteral("memory.card.") +
                                   d.engineList(app::botMemoryScope(bot)).at(0).id));
    }

    // Without an engine the panel keeps the session's list, says so, and
    // searches it.
    void withoutAnEngineTheListIsLocalAndSaysSo() {
        AppHarness::Options options;
        options.engine = std::nullopt;
        Desk d(options);
        QVERIFY2(d.app.start(), qPrintable(d.app.failure()));
        QVERIFY(d.openPanel());
        QVERIFY(d.host()->isLocal());
        QQuickItem* note = d.ui().find(QStringLiteral("memory.localNote"));
        QVERIFY(note && note->isVisible());
        QVERIFY(d.remember("Note", "Kept for this run only"));
        QCOMPARE(d.bodies(), QStringList{"Kept for this run only"});
        QCOMPARE(d.app.session().inspector()->memoryEntries().size(), size_t(1));
        shootLightAndDark(d.app, "memory-panel-local");
    }
};

QTEST_MAIN(MemoryPanelTest)
#include "tst_memory_panel.moc"
