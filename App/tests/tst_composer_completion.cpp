// The composer's slash-command and mention completion and the draft edits
// of its attach menu, driven the way the view drives them: the draft comes
// in through `draft`, every chosen text goes back to it.
#include <QSignalSpy>
#include <QtTest>

#include "Models/BotListModel.h"
#include "Views/ComposerCompletion.h"
#include "ListModelWatch.h"

using namespace mirel;
using namespace mirel::app;

namespace {

DemoBot bot(const QString& id, const QString& name, bool isGroup = false,
            MirelBotStatus status = MirelBotStatus::idle, const QString& color = DemoBot::defaultColorHex) {
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    return DemoBot(id, name, isGroup, status, QString(), {}, QString(), color, when, when);
}

QStringList titles(const ComposerCompletion& c) {
    QStringList out;
    for (const auto& row : const_cast<ComposerCompletion&>(c).rows()->rows()) {
        out << row.title;
    }
    return out;
}

// A completion whose chosen texts become its draft, as the session's draft
// binding makes them in the view.
struct Completion {
    Completion() {
        bots.setRows({bot("b1", "Alice"), bot("b2", "alan", false, MirelBotStatus::running, "#FF3B30"),
                      bot("g1", "Alpha team", true), bot("b3", "Writer")});
        c.setBots(&bots);
        QObject::connect(&c, &ComposerCompletion::draftChosen, &c, &ComposerCompletion::setDraft);
        c.setDraft(QString());
    }
    void type(const QString& draft) { c.setDraft(draft); }

    BotListModel bots;
    ComposerCompletion c;
    // Qt's model tester and the roles check watch every change of the rows
    // the tests drive.
    mirel::apptest::ListModelWatch rowsWatch{c.rows()};
};

} // namespace

class ComposerCompletionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rowsFollowTheDraft_data() {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("commands");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("slash") << "/" << true << QStringList{"/clear", "/compact", "/new-group", "/fail"};
        QTest::newRow("/c") << "/c" << true << QStringList{"/clear", "/compact"};
        QTest::newRow("leading blank") << " /c" << true << QStringList{"/clear", "/compact"};
        QTest::newRow("/new") << "/new" << true << QStringList{"/new-group"};
        QTest::newRow("/x") << "/x" << false << QStringList{};
        QTest::newRow("blank inside") << "/c x" << false << QStringList{};
        QTest::newRow("at: every bot, no group") << "hi @" << false << QStringList{"Alice", "alan", "Writer"};
        QTest::newRow("any case") << "hi @AL" << false << QStringList{"Alice", "alan"};
        QTest::newRow("no blank before @") << "hi@al" << false << QStringList{};
        QTest::newRow("blank after query") << "@al x" << false << QStringList{};
        QTest::newRow("last @ counts") << "a @b @w" << false << QStringList{"Writer"};
        QTest::newRow("@ right after the slash") << "/@" << false << QStringList{};
    }
    void rowsFollowTheDraft() {
        QFETCH(QString, draft);
        QFETCH(bool, commands);
        QFETCH(QStringList, rows);
        Completion f;
        f.type(draft);
        QCOMPARE(titles(f.c), rows);
        QCOMPARE(f.c.autocompleteCount(), rows.size());
        QCOMPARE(f.c.isActive(), !rows.isEmpty());
        if (!rows.isEmpty()) {
            QCOMPARE(f.c.isCommandMode(), commands);
        }
    }

    void mentionRowsCarryTheBotsLook() {
        Completion f;
        f.type("@al");
        const auto& rows = f.c.rows()->rows();
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows[1].id, QString("b2"));
        QCOMPARE(rows[1].colorHex, QString("#FF3B30"));
        QCOMPARE(rows[1].status, MirelBotStatus::running);
        QCOMPARE(f.c.rows()->data(f.c.rows()->index(1), ComposerCompletionRowModel::StatusRole).toString(),
                 QString("running"));
        // A renamed bot shows at once.
        auto bots = f.bots.rows();
        bots[1].name = "Bob";
        f.bots.setRows(bots);
        QCOMPARE(titles(f.c), QStringList{"Alice"});
    }

    void movingWrapsAndStartsFromTheClampedRow() {
        Completion f;
        f.type("hi @");
        QCOMPARE(f.c.selectedRow(), 0);
        QVERIFY(f.c.moveAutocomplete(-1));
        QCOMPARE(f.c.selectedRow(), 2);
        QVERIFY(f.c.moveAutocomplete(+1));
        QCOMPARE(f.c.selectedRow(), 0);
        f.c.setAutocompleteIndex(5);
        QCOMPARE(f.c.selectedRow(), 2);
        QVERIFY(f.c.moveAutocomplete(+1));
        QCOMPARE(f.c.autocompleteIndex(), 0);
        // Nothing to move through: the key is not taken.
        f.type("hello");
        QVERIFY(!f.c.moveAutocomplete(+1));
    }

    void confirmingACommandKeepsOneRowThatConfirmsAgain() {
        Completion f;
        f.type("/cl");
        QVERIFY(f.c.confirmAutocomplete());
        QCOMPARE(f.c.draft(), QString("/clear "));
        QVERIFY(f.c.isActive());
        QCOMPARE(titles(f.c), QStringList{"/clear"});
        QVERIFY(f.c.confirmAutocomplete());
        QCOMPARE(f.c.draft(), QString("/clear "));
        QVERIFY(f.c.dismissAutocomplete());
        QVERIFY(!f.c.isActive());
        // Dismissed for this draft: no key is taken any more.
        QVERIFY(!f.c.confirmAutocomplete());
        QVERIFY(!f.c.dismissAutocomplete());
        QVERIFY(!f.c.moveAutocomplete(1));
    }

    void confirmingAMentionClosesThePopover() {
        Completion f;
        f.type("hi @wr");
        QVERIFY(f.c.confirmAutocomplete());
        QCOMPARE(f.c.draft(), QString("hi @Writer "));
        QVERIFY(!f.c.isActive());
        QVERIFY(!f.c.confirmAutocomplete());
    }

    void aDismissalLastsUntilTheDraftChanges() {
        Completion f;
        QSignalSpy active(&f.c, &ComposerCompletion::activeChanged);
        f.type("/c");
        QCOMPARE(active.count(), 1);
        f.c.moveAutocomplete(1);
        QVERIFY(f.c.dismissAutocomplete());
        QCOMPARE(active.count(), 2);
        f.type("/co");
        QVERIFY(f.c.isActive());
        QCOMPARE(f.c.autocompleteIndex(), 0);
        QCOMPARE(f.c.dismissedForDraft(), std::nullopt);
    }

    void hoverSelectsAndClickApplies() {
        Completion f;
        f.type("/");
        f.c.hoverRow(2);
        QCOMPARE(f.c.selectedRow(), 2);
        f.c.hoverRow(9);
        QCOMPARE(f.c.selectedRow(), 2);
        f.c.clickRow(1);
        QCOMPARE(f.c.draft(), QString("/compact "));
        QCOMPARE(f.c.autocompleteIndex(), 0);
        f.type("@");
        f.c.clickRow(0);
        QCOMPARE(f.c.draft(), QString("@Alice "));
    }

    void onlyGroupsGiveNoMentionRows() {
        Completion f;
        f.bots.setRows({bot("g1", "Team", true)});
        f.type("@");
        QCOMPARE(f.c.autocompleteCount(), 0);
        QVERIFY(!f.c.isActive());
    }

    void theFirstDraftDoesNotReset() {
        ComposerCompletion c;
        c.setAutocompleteIndex(3);
        c.setDraft("/c");
        QCOMPARE(c.autocompleteIndex(), 3);
        c.setDraft("/cl");
        QCOMPARE(c.autocompleteIndex(), 0);
    }

    void attachMenuEdits_data() {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("slash");
        QTest::addColumn<QString>("mention");
        QTest::newRow("empty") << "" << "/" << "@";
        QTest::newRow("hello") << "hello" << "/hello" << "hello @";
        QTest::newRow("partial command") << "/hel" << "/hel" << "/hel @";
        QTest::newRow("ends with blank") << "hi " << "/hi " << "hi @";
        QTest::newRow("ends with line break") << "hi\n" << "/hi\n" << "hi\n @";
    }
    void attachMenuEdits() {
        QFETCH(QString, draft);
        QFETCH(QString, slash);
        QFETCH(QString, mention);
        QCOMPARE(ComposerDraftRules::insertingSlashCommand(draft), slash);
        QCOMPARE(ComposerDraftRules::insertingMentionMarker(draft), mention);
    }

    void applyingAMentionReplacesFromTheLastAt() {
        QCOMPARE(ComposerDraftRules::applyingMention("hi @wr", "Writer"), QString("hi @Writer "));
        QCOMPARE(ComposerDraftRules::applyingMention("a @b @c", "Cat"), QString("a @b @Cat "));
        QCOMPARE(ComposerDraftRules::applyingMention("hi", "Writer"), QString("hi@Writer "));
    }
};

QTEST_GUILESS_MAIN(ComposerCompletionTest)
#include "tst_composer_completion.moc"
