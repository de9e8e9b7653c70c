// The table of fixed texts: defaults, lookup through installed translations
// (read once per entry), and the integer formatting of the three patterns.
#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSet>
#include <QTranslator>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include "L10n.h"

Q_IMPORT_QML_PLUGIN(Mirel_DesignSystemPlugin)

using mirel::design::L10n;

namespace {

// A strings table held in memory, installed the way a loaded .qm file is.
class TableTranslator : public QTranslator {
public:
    explicit TableTranslator(QHash<QString, QString> table) : table_(std::move(table)) {}
    QString translate(const char* context, const char* sourceText, const char*, int) const override {
        if (qstrcmp(context, "L10n") != 0) {
            return QString();
        }
        return table_.value(QString::fromUtf8(sourceText));
    }
    bool isEmpty() const override { return table_.isEmpty(); }

private:
    QHash<QString, QString> table_;
};

} // namespace

class L10nTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs first, before any entry below has been read and stored.
    void translationsAreReadOncePerEntryAndPerKey() {
        TableTranslator table(
            {{QStringLiteral("panel.preview"), QStringLiteral("Preview")},
             {QStringLiteral("launcher.memory"), QStringLiteral("Memory")},
             {QStringLiteral("settings.engine.cold_start"), QStringLiteral("Cold start: %lld ms")},
             {QStringLiteral("settings.engine.rss"), QStringLiteral("RSS %s %lld")}});
        QCoreApplication::installTranslator(&table);
        // Same default text, different keys: each key translates on its own.
        QCOMPARE(L10n::Panel::preview(), QStringLiteral("Preview"));
        QCOMPARE(L10n::Preview::rendered(), QStringLiteral("预览"));
        QCOMPARE(L10n::Launcher::memory(), QStringLiteral("Memory"));
        QCOMPARE(L10n::Panel::memory(), QStringLiteral("记忆"));
        QCOMPARE(L10n::Settings::coldStart(42), QStringLiteral("Cold start: 42 ms"));
        // A translated pattern with a directive other than the one integer is
        // never handed the number; the default pattern is used instead.
        QCOMPARE(L10n::Settings::rss(2048), QStringLiteral("RSS：2 KB"));

        QCoreApplication::removeTranslator(&table);
        // Entries keep what they read first; the patterns look up anew.
        QCOMPARE(L10n::Panel::preview(), QStringLiteral("Preview"));
        QCOMPARE(L10n::Settings::coldStart(42), QStringLiteral("最近一次冷启动：42 ms"));
    }

    void defaultTexts_data() {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("layout chat") << L10n::Layout::chatMode() << "对话";
        QTest::newRow("panel chat, same text, own key") << L10n::Panel::chat() << "对话";
        QTest::newRow("toggle left ends with backslash")
            << L10n::Chrome::toggleLeft() << "折叠/展开左侧边栏 (Ctrl+\\)";
        QTest::newRow("toggle right") << L10n::Chrome::toggleRight() << "折叠/展开右侧面板 (Ctrl+Alt+\\)";
        QTest::newRow("search has three full stops")
            << L10n::Sidebar::searchPlaceholder() << "搜索 Bot 或标签...";
        QTest::newRow("switching ends with an ellipsis")
            << L10n::Settings::engineSwitching() << "正在切换引擎…";
        QTest::newRow("font sample with quotes")
            << L10n::Demo::fontSample() << "func hello() { return \"VeveDoza\" }";
        QTest::newRow("all bots") << L10n::Chrome::allBots() << "All Bots ▾";
        QTest::newRow("shortcut") << L10n::AllBots::shortcut() << "全部 Bot (Ctrl+Shift+B)";
        QTest::newRow("mirel-server label")
            << L10n::Settings::engineMirelServer() << "mirel-server（独立试验版）";
        QTest::newRow("memory caption")
            << L10n::MemoryShell::caption() << "以下为演示条目，记忆引擎将在 M2a 接入。";
    }
    void defaultTexts() {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    void tableHoldsEveryKeyOnce() {
        int count = 0;
        const L10n::Entry* entries = L10n::entries(&count);
        QCOMPARE(count, 120);
        QSet<QString> keys;
        // The two keys translated in the first case keep their translation.
        const QSet<QString> translated{QStringLiteral("panel.preview"), QStringLiteral("launcher.memory")};
        for (int i = 0; i < count; ++i) {
            const QString key = QString::fromLatin1(entries[i].key);
            keys.insert(key);
            if (!translated.contains(key)) {
                QCOMPARE(entries[i].text(), QString::fromUtf8(entries[i].defaultText));
            }
        }
        QCOMPARE(keys.size(), count);
        for (const char* patternKey :
             {"settings.engine.cold_start", "settings.engine.rss", "chat.simulated_reply"}) {
            QVERIFY(!keys.contains(QString::fromLatin1(patternKey)));
        }
    }

    void formattedTexts_data() {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("rss 1023") << L10n::Settings::rss(1023) << "RSS：0 KB";
        QTest::newRow("rss 1024") << L10n::Settings::rss(1024) << "RSS：1 KB";
        QTest::newRow("rss 2047") << L10n::Settings::rss(2047) << "RSS：1 KB";
        QTest::newRow("rss 10 MiB") << L10n::Settings::rss(10485760) << "RSS：10240 KB";
        QTest::newRow("rss max") << L10n::Settings::rss(~quint64(0)) << "RSS：18014398509481983 KB";
        QTest::newRow("cold start 0") << L10n::Settings::coldStart(0) << "最近一次冷启动：0 ms";
        QTest::newRow("cold start negative") << L10n::Settings::coldStart(-5) << "最近一次冷启动：-5 ms";
        QTest::newRow("simulated reply") << L10n::Chat::simulatedReply(5)
                                         << "这是进程内模拟回复，尚未连接到运行时引擎。\n\n已收到 5 "
                                            "个字符的请求，并按 M1b 状态机走完 streaming → done。";
    }
    void formattedTexts() {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    void patternFilling_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one integer") << "n=%lld"
                                     << "n=7";
        QTest::newRow("escaped percent") << "%lld%%"
                                         << "7%";
        QTest::newRow("two integers") << "%lld %lld"
                                      << "fallback 7";
        QTest::newRow("no integer") << "nothing"
                                    << "fallback 7";
        QTest::newRow("string directive") << "%s %lld"
                                          << "fallback 7";
        QTest::newRow("trailing percent") << "%lld %"
                                          << "fallback 7";
    }
    void patternFilling() {
        QFETCH(QString, pattern);
        QFETCH(QString, expected);
        QCOMPARE(L10n::formatInteger(pattern, 7, QStringLiteral("fallback %lld")), expected);
    }

    void qmlReadsTheSameTable() {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            import Mirel.DesignSystem
            QtObject {
                property string left: L10n.Chrome.toggleLeft
                property string chat: L10n.Panel.chat
                property string rss: L10n.Settings.rss(1024)
                property string cold: L10n.Settings.coldStart(12)
                property string reply: L10n.Chat.simulatedReply(3)
                property string literal: qsTranslate("L10n", "左移")
            })",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("left").toString(), L10n::Chrome::toggleLeft());
        QCOMPARE(object->property("chat").toString(), QStringLiteral("对话"));
        QCOMPARE(object->property("rss").toString(), QStringLiteral("RSS：1 KB"));
        QCOMPARE(object->property("cold").toString(), QStringLiteral("最近一次冷启动：12 ms"));
        QCOMPARE(object->property("reply").toString(), L10n::Chat::simulatedReply(3));
        QCOMPARE(object->property("literal").toString(), QStringLiteral("左移"));
    }
};

QTEST_MAIN(L10nTest)
#include "tst_l10n.moc"
