// The session's value types and the list models that carry them to the views.
#include <QSignalSpy>
#include <QtTest>

#include "ListModelWatch.h"
#include "Models/AgentPresetListModel.h"
#include "Models/BotListModel.h"
#include "Models/ImageAttachmentListModel.h"
#include "Models/InspectorTabListModel.h"
#include "Models/MemoryEntryListModel.h"
#include "Models/MemoryItemListModel.h"
#include "Models/MessageListModel.h"
#include "Models/WorkspaceRootListModel.h"
#include "Session/AppSession.h"
#include "Session/StateWriteQueue.h"
#include "Values/RelativeTimeLabel.h"
#include "Values/SessionValues.h"

#include <latch>
#include <mutex>
#include <random>
#include <thread>

using namespace mirel;
using namespace mirel::app;

namespace {

// Fixed dates: two bots made a millisecond apart must still compare equal.
DemoBot bot(const QString& id, const QString& name = QStringLiteral("n")) {
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    return DemoBot(id, name, false, MirelBotStatus::idle, QString(), {}, QString(), DemoBot::defaultColorHex,
                   when, when);
}

struct ModelSignals {
    explicit ModelSignals(QAbstractItemModel* model)
        : changed(model, &QAbstractItemModel::dataChanged),
          inserted(model, &QAbstractItemModel::rowsInserted),
          removed(model, &QAbstractItemModel::rowsRemoved), reset(model, &QAbstractItemModel::modelReset) {}
    QString summary() const {
        return QStringLiteral("changed=%1 inserted=%2 removed=%3 reset=%4")
            .arg(changed.count())
            .arg(inserted.count())
            .arg(removed.count())
            .arg(reset.count());
    }
    QSignalSpy changed, inserted, removed, reset;
};

// Runs a model through every kind of change setRows() reports (rows changed,
// appended, one removed, reordered, emptied, refilled) under Qt's model
// tester, which checks each notice against the model's rows and indexes.
// `idRole` names the role that carries each row's id.
template <typename Model, typename Make> void exerciseUnderModelTester(Make make, const char* idRole = "id") {
    Model model;
    using Row = std::decay_t<decltype(make("a", "x"))>;
    const std::vector<std::vector<Row>> steps = {
        {make("a", "x"), make("b", "x"), make("c", "x")},
        {make("a", "x"), make("b", "changed"), make("c", "x")},
        {make("a", "x"), make("b", "changed"), make("c", "x"), make("d", "x")},
        {make("a", "x"), make("c", "x"), make("d", "x")},
        {make("d", "x"), make("a", "y")},
        {},
        {make("e", "x")},
    };
    apptest::ListModelWatch watch(&model);
    for (const std::vector<Row>& step : steps) {
        model.setRows(step);
        QCOMPARE(model.rows(), step);
        for (int row = 0; row < model.rowCount(); ++row) {
            QCOMPARE(model.get(row).value(idRole).toString(), step[size_t(row)].id);
        }
    }
}

// A list of one-letter rows whose changes are told as ranges. An upper-case
// letter is the row of the lower-case id with its text changed.
struct LetterRow {
    QString id;
    QString text;
    friend bool operator==(const LetterRow&, const LetterRow&) = default;
};

class RangedLetters : public RowListModelOf<LetterRow> {
public:
    RangedLetters() { setRangedChanges(true); }
    QVariant data(const QModelIndex& index, int role) const override {
        const LetterRow* row = rowAt(index);
        if (!row) {
            return {};
        }
        return role == Qt::UserRole      ? QVariant(row->id)
               : role == Qt::DisplayRole ? QVariant(row->text)
                                         : QVariant();
    }
    QHash<int, QByteArray> roleNames() const override {
        return {{Qt::UserRole, "id"}, {Qt::DisplayRole, "text"}};
    }
};

std::vector<LetterRow> letters(const QString& text) {
    std::vector<LetterRow> rows;
    for (QChar c : text) {
        rows.push_back({QString(c.toLower()), QString(c)});
    }
    return rows;
}

// Follows a model's notices on a copy of its ids, as a view does with its
// rows: what the notices say must turn the old list into the new one. It
// tallies the rows each kind of notice names ("moved" rows over notices).
struct RowMirror {
    explicit RowMirror(QAbstractItemModel* model) : model(model) {
        reload();
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, model,
                         [this](const QModelIndex&, int first, int last) {
                             ids.erase(ids.begin() + first, ids.begin() + last + 1);
                             removed += last - first + 1;
                         });
        QObject::connect(model, &QAbstractItemModel::rowsInserted, model,
                         [this](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row) {
                                 ids.insert(ids.begin() + row, idAt(row));
                             }
                             inserted += last - first + 1;
                         });
        QObject::connect(model, &QAbstractItemModel::rowsMoved, model,
                         [this](const QModelIndex&, int first, int last, const QModelIndex&, int to) {
                             const std::vector<QString> run(ids.begin() + first, ids.begin() + last + 1);
                             ids.erase(ids.begin() + first, ids.begin() + last + 1);
                             const int at = to > last ? to - int(run.size()) : to;
                             ids.insert(ids.begin() + at, run.begin(), run.end());
                             moved += last - first + 1;
                             ++moves;
                         });
        QObject::connect(
            model, &QAbstractItemModel::dataChanged, model,
            [this](const QModelIndex& from, const QModelIndex& to) { changed += to.row() - from.row() + 1; });
        QObject::connect(model, &QAbstractItemModel::modelReset, model, [this] {
            reload();
            ++resets;
        });
    }
    QString idAt(int row) const { return model->data(model->index(row, 0), Qt::UserRole).toString(); }
    void reload() {
        ids.clear();
        for (int row = 0; row < model->rowCount(); ++row) {
            ids.push_back(idAt(row));
        }
    }
    QString tally() const {
        return QStringLiteral("removed=%1 moved=%2/%3 inserted=%4 changed=%5 resets=%6")
            .arg(removed)
            .arg(moved)
            .arg(moves)
            .arg(inserted)
            .arg(changed)
            .arg(resets);
    }
    QAbstractItemModel* model;
    std::vector<QString> ids;
    int removed = 0, moved = 0, moves = 0, inserted = 0, changed = 0, resets = 0;
};

} // namespace

class SessionValuesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rawValuesRoundTripExactly() {
        for (MirelBotStatus s : allCases<MirelBotStatus>()) {
            QCOMPARE(fromRawValue<MirelBotStatus>(rawValue(s)), s);
        }
        for (InspectorKind k : allCases<InspectorKind>()) {
            QCOMPARE(fromRawValue<InspectorKind>(rawValue(k)), k);
        }
        for (PreviewMode m : allCases<PreviewMode>()) {
            QCOMPARE(fromRawValue<PreviewMode>(rawValue(m)), m);
        }
        for (ComposerPermissionPreset p : allCases<ComposerPermissionPreset>()) {
            QCOMPARE(fromRawValue<ComposerPermissionPreset>(rawValue(p)), p);
        }
        QStringList kinds;
        for (InspectorKind k : allCases<InspectorKind>()) {
            kinds.append(rawValue(k));
        }
        QCOMPARE(kinds, QStringList({"files", "preview", "board", "plugins", "memory", "terminal",
                                     "botProfile", "userProfile"}));
        QStringList statuses, modes, presets;
        for (MirelBotStatus s : allCases<MirelBotStatus>()) {
            statuses.append(rawValue(s));
        }
        for (PreviewMode m : allCases<PreviewMode>()) {
            modes.append(rawValue(m));
        }
        for (ComposerPermissionPreset p : allCases<ComposerPermissionPreset>()) {
            presets.append(rawValue(p));
        }
        QCOMPARE(statuses, QStringList({"idle", "running", "waiting"}));
        QCOMPARE(modes, QStringList({"rendered", "source"}));
        QCOMPARE(presets, QStringList({"readOnly", "workspaceEdit", "fullAccess"}));
        // Case, spacing and unknown texts give nothing.
        for (const char* text : {"Idle", " idle", "", "botprofile", "Rendered", "fullaccess", "read_only"}) {
            const QString t = QString::fromUtf8(text);
            QVERIFY(!fromRawValue<MirelBotStatus>(t));
            QVERIFY(!fromRawValue<InspectorKind>(t));
            QVERIFY(!fromRawValue<PreviewMode>(t));
            QVERIFY(!fromRawValue<ComposerPermissionPreset>(t));
        }
        QCOMPARE(ComposerPermissionPresets::title(ComposerPermissionPreset::readOnly),
                 QStringLiteral("仅可查看"));
        QCOMPARE(ComposerPermissionPresets::title(ComposerPermissionPreset::workspaceEdit),
                 QStringLiteral("工作区内修改"));
        QCOMPARE(ComposerPermissionPresets::title(ComposerPermissionPreset::fullAccess),
                 QStringLiteral("完全权限"));
    }

    void relativeTimeLabels_data() {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("label");
        QTest::newRow("future") << qint64(-3600) << QStringLiteral("刚刚");
        QTest::newRow("now") << qint64(0) << QStringLiteral("刚刚");
        QTest::newRow("59s") << qint64(59) << QStringLiteral("刚刚");
        QTest::newRow("60s") << qint64(60) << QStringLiteral("1m");
        QTest::newRow("3599s") << qint64(3599) << QStringLiteral("59m");
        QTest::newRow("3600s") << qint64(3600) << QStringLiteral("1h");
        QTest::newRow("86399s") << qint64(86399) << QStringLiteral("23h");
        QTest::newRow("86400s") << qint64(86400) << QStringLiteral("1d");
        QTest::newRow("40 days") << qint64(40 * 86400 + 5) << QStringLiteral("40d");
    }
    void relativeTimeLabels() {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, label);
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
        QCOMPARE(relativeTimeLabel(now.addSecs(-secondsAgo), now), label);
    }

    void valuesAndTheirMaps() {
        // Dates default to the time the bot is made.
        const DemoBot b(QStringLiteral("b1"), QStringLiteral("n"), false, MirelBotStatus::idle, QString(), {},
                        QString(), DemoBot::defaultColorHex);
        QCOMPARE(b.iconColorHex, QStringLiteral("#8E8E93"));
        QVERIFY(b.createdAt.isValid() && b.lastActiveAt.isValid());
        QVERIFY(qAbs(b.createdAt.secsTo(QDateTime::currentDateTimeUtc())) < 600);

        const std::vector<ChatImageAttachment> images{{"i1", "a.png", "/x/a.png"}};
        const ChatImageLightboxState one(images, 5);
        const ChatImageLightboxState two(images, 5);
        QVERIFY(one.id != two.id);
        QVERIFY(!(one == two));
        QCOMPARE(one.selectedIndex, 5);
        // What QML reads of the values: their members by name, an absent
        // text as the empty text.
        const QVariantList shown = QVariant::fromValue(one).value<ChatImageLightboxState>().imageList();
        QCOMPARE(shown.at(0).value<ImageAttachmentValue>().path, "/x/a.png");

        const InspectorItem item{"insp.botProfile.b1", InspectorKind::botProfile, "Bot 简介", std::nullopt,
                                 "b1"};
        const QMetaObject& meta = InspectorItem::staticMetaObject;
        auto read = [&](const InspectorItem& from, const char* name) {
            return meta.property(meta.indexOfProperty(name)).readOnGadget(&from);
        };
        QCOMPARE(read(item, "kind").value<InspectorKind>(), InspectorKind::botProfile);
        QCOMPARE(read(item, "fileID").toString(), QString());
        QCOMPARE(read(item, "targetID").toString(), QStringLiteral("b1"));
        QCOMPARE(QVariant::fromValue(item).value<InspectorItem>(), item);

        QVERIFY(ReplyQuote().isEmpty());
        QVERIFY(!(ReplyQuote{"A", ""}).isEmpty());
        QCOMPARE(QVariant::fromValue(ReplyQuote{"A", "E"}).value<ReplyQuote>(), (ReplyQuote{"A", "E"}));
    }

    // The model reports the smallest change it can, and nothing at all for
    // an equal list.
    void modelsReportOnlyRealChanges() {
        BotListModel model;
        QSignalSpy count(&model, &RowListModel::countChanged);
        QSignalSpy replaced(&model, &RowListModel::rowsReplaced);
        model.setRows({bot("a"), bot("b"), bot("c")});
        QCOMPARE(model.count(), 3);
        QCOMPARE(count.count(), 1);

        struct Step {
            const char* name;
            std::vector<DemoBot> next;
            int changed, inserted, removed, reset;
        };
        const std::vector<Step> steps = {
            {"equal list", {bot("a"), bot("b"), bot("c")}, 0, 0, 0, 0},
            {"one row renamed", {bot("a"), bot("b", "B"), bot("c")}, 1, 0, 0, 0},
            {"appended", {bot("a"), bot("b", "B"), bot("c"), bot("d")}, 0, 1, 0, 0},
            {"middle removed", {bot("a"), bot("c"), bot("d")}, 0, 0, 1, 0},
            {"removed and renamed", {bot("a"), bot("d", "D")}, 1, 0, 1, 0},
            {"reordered", {bot("d", "D"), bot("a")}, 0, 0, 0, 1},
            {"emptied", {}, 0, 0, 0, 1},
        };
        for (const Step& step : steps) {
            ModelSignals spy(&model);
            const int replacedBefore = replaced.count();
            model.setRows(step.next);
            const QString expected = QStringLiteral("changed=%1 inserted=%2 removed=%3 reset=%4")
                                         .arg(step.changed)
                                         .arg(step.inserted)
                                         .arg(step.removed)
                                         .arg(step.reset);
            QVERIFY2(spy.summary() == expected,
                     qPrintable(QString::fromUtf8(step.name) + ": " + spy.summary()));
            QCOMPARE(model.rows(), step.next);
            const bool anyChange = step.changed + step.inserted + step.removed + step.reset > 0;
            QCOMPARE(replaced.count() - replacedBefore, anyChange ? 1 : 0);
        }
    }

    // Every list model of the session holds up under Qt's model tester.
    void everyListModelPassesTheModelTester() {
        exerciseUnderModelTester<BotListModel>(
            [](const char* id, const char* name) { return bot(id, name); });
        exerciseUnderModelTester<MessageListModel>([](const char* id, const char* text) {
            return ChatMessage(id, ChatRole::assistant, ChatMessageStatus::done, text);
        });
        exerciseUnderModelTester<InspectorTabListModel>([](const char* id, const char* title) {
            return InspectorItem{id, InspectorKind::preview, title, QStringLiteral("file:/a"), std::nullopt};
        });
        exerciseUnderModelTester<WorkspaceRootListModel>([](const char* id, const char* name) {
            return FileNode{id, name, true, true, false, name, std::nullopt, {}};
        });
        exerciseUnderModelTester<ImageAttachmentListModel>([](const char* id, const char* name) {
            return ChatImageAttachment{id, name, QStringLiteral("/x/") + name};
        });
        exerciseUnderModelTester<MemoryEntryListModel>([](const char* id, const char* text) {
            return MemoryDemoEntry{id, text, QStringLiteral("bot"), QStringLiteral("10:00")};
        });
        exerciseUnderModelTester<MemoryItemListModel>([](const char* id, const char* title) {
            return MemoryItemSummary{id,    QStringLiteral("bot"), QStringLiteral("note"), 1,
                                     title, QStringLiteral("b")};
        });
        exerciseUnderModelTester<AgentPresetListModel>(
            [](const char* id, const char* name) {
                return AgentPresetRow{id, name, false};
            },
            "presetId");
    }

    // A model that tells its changes as ranges takes out, moves and puts in
    // only the rows that need it (the fewest moves, a run that moves
    // together in one notice), keeps every other row in place, and falls
    // back to a reset only when nothing is kept, an id repeats or most of
    // the list is in a new order.
    void rangedChangesKeepTheRowsThatStay_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("tally");
        auto row = [](const char* name, const char* from, const char* to, const char* tally) {
            QTest::newRow(name) << QString::fromLatin1(from) << QString::fromLatin1(to)
                                << QString::fromLatin1(tally);
        };
        row("narrowed", "abcdef", "acf", "removed=3 moved=0/0 inserted=0 changed=0 resets=0");
        row("widened", "acf", "abcdef", "removed=0 moved=0/0 inserted=3 changed=0 resets=0");
        row("one row up", "abcdef", "eabcdf", "removed=0 moved=1/1 inserted=0 changed=0 resets=0");
        row("one row down", "abcdef", "bcdeaf", "removed=0 moved=1/1 inserted=0 changed=0 resets=0");
        row("first to last", "abcdefgh", "bcdefgha", "removed=0 moved=1/1 inserted=0 changed=0 resets=0");
        row("a run moves together", "abcdefgh", "aefbcdgh",
            "removed=0 moved=2/1 inserted=0 changed=0 resets=0");
        row("two sections swap", "abcd", "cdab", "removed=0 moved=2/1 inserted=0 changed=0 resets=0");
        row("moved, taken out, put in, changed", "abcdefg", "gxacEz",
            "removed=3 moved=1/1 inserted=2 changed=1 resets=0");
        row("moved past a new row", "abc", "bxa", "removed=1 moved=1/1 inserted=1 changed=0 resets=0");
        row("reversed", "abcdefghijklmnop", "ponmlkjihgfedcba",
            "removed=0 moved=0/0 inserted=0 changed=0 resets=1");
        row("nothing kept", "abc", "xyz", "removed=0 moved=0/0 inserted=0 changed=0 resets=1");
        row("an id repeats", "abc", "bab", "removed=0 moved=0/0 inserted=0 changed=0 resets=1");
    }
    void rangedChangesKeepTheRowsThatStay() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, tally);
        RangedLetters model;
        model.setRows(letters(from));
        apptest::ListModelWatch watch(&model);
        RowMirror mirror(&model);
        model.setRows(letters(to));
        QCOMPARE(model.rows(), letters(to));
        std::vector<QString> ids;
        for (const LetterRow& row : letters(to)) {
            ids.push_back(row.id);
        }
        QCOMPARE(mirror.ids, ids);
        QCOMPARE(mirror.tally(), tally);
        QVERIFY2(watch.fault().isEmpty(), qPrintable(watch.fault()));
    }

    // Random sequences of the same: after each step the notices have turned
    // the list into the new one, and exactly the rows that left and came
    // were taken out and put in.
    void rangedChangesFollowRandomSequences() {
        std::mt19937 random(20240611);
        const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
        RangedLetters model;
        apptest::ListModelWatch watch(&model);
        RowMirror mirror(&model);
        QString now = QStringLiteral("abcdefghijkl");
        model.setRows(letters(now));
        for (int step = 0; step < 300; ++step) {
            QString next;
            for (QChar c : alphabet) {
                if (random() % 3 != 0) {
                    next.append(random() % 8 == 0 ? c.toUpper() : c);
                }
            }
            // Shuffle a few letters only, as a regrouping or a new order of
            // a few bots does.
            for (unsigned swaps = random() % 4; swaps > 0 && next.size() > 1; --swaps) {
                std::swap(next[qsizetype(random() % next.size())], next[qsizetype(random() % next.size())]);
            }
            const int removedBefore = mirror.removed;
            const int insertedBefore = mirror.inserted;
            const int resetsBefore = mirror.resets;
            model.setRows(letters(next));
            QCOMPARE(model.rows(), letters(next));
            std::vector<QString> ids;
            for (const LetterRow& row : letters(next)) {
                ids.push_back(row.id);
            }
            QCOMPARE(mirror.ids, ids);
            if (mirror.resets == resetsBefore) {
                int gone = 0;
                int came = 0;
                for (QChar c : alphabet) {
                    const bool was = now.contains(c, Qt::CaseInsensitive);
                    const bool is = next.contains(c, Qt::CaseInsensitive);
                    gone += was && !is;
                    came += is && !was;
                }
                QCOMPARE(mirror.removed - removedBefore, gone);
                QCOMPARE(mirror.inserted - insertedBefore, came);
            }
            now = next;
        }
        QVERIFY2(watch.fault().isEmpty(), qPrintable(watch.fault()));
    }

    void modelRolesAndLookups() {
        BotListModel bots;
        DemoBot group = bot("g1", "Team");
        group.isGroup = true;
        group.status = MirelBotStatus::waiting;
        group.tags = {"x", "y"};
        bots.setRows({group, bot("g1", "Shadowed")});
        QCOMPARE(bots.indexOfId("g1"), 0);
        QCOMPARE(bots.find("g1")->name, QStringLiteral("Team"));
        QCOMPARE(bots.indexOfId("none"), -1);
        const QVariantMap row = bots.get(0);
        QCOMPARE(row.value("status").toString(), QStringLiteral("waiting"));
        QCOMPARE(row.value("isGroup").toBool(), true);
        QCOMPARE(row.value("tags").toStringList(), QStringList({"x", "y"}));
        QVERIFY(bots.get(7).isEmpty());

        InspectorTabListModel tabs;
        tabs.setRows({{"insp.file:/a", InspectorKind::preview, "a", "file:/a", std::nullopt}});
        QCOMPARE(tabs.get(0).value("kind").toString(), QStringLiteral("preview"));
        QCOMPARE(tabs.get(0).value("fileID").toString(), QStringLiteral("file:/a"));
        QVERIFY(!tabs.get(0).value("targetID").isValid());
    }

    // Writes run one at a time in the order asked; a later write of a key
    // whose earlier one has not started replaces it in its place.
    void writeQueueKeepsOrderAndCoalesces() {
        std::mutex m;
        QStringList ran;
        auto record = [&](const QString& what) {
            std::lock_guard g(m);
            ran.append(what);
        };
        std::latch started(1);
        std::latch release(1);
        {
            StateWriteQueue queue;
            queue.submit("first", [&] {
                started.count_down();
                release.wait();
                record("first");
            });
            started.wait();
            queue.submit("a", [&] { record("a1"); });
            queue.submit("b", [&] { record("b"); });
            queue.submit("a", [&] { record("a2"); });
            queue.submit("first", [&] { record("first again"); });
            release.count_down();
            queue.waitForIdle();
            QCOMPARE(ran, QStringList({"first", "a2", "b", "first again"}));
            // Writes queued right before the queue goes away still run.
            queue.submit("late", [&] { record("late"); });
        }
        QCOMPARE(ran.last(), QStringLiteral("late"));
    }
};

QTEST_MAIN(SessionValuesTest)
#include "tst_session_values.moc"
