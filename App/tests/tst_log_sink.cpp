// The system-log sink's line and priority, and that emitting works from many
// threads at once.
#include <QtTest>

#include <syslog.h>
#include <thread>

#include "SystemLog/AppLogSink.h"

using mirel::LogEvent;
using mirel::app::AppLogSink;

class AppLogSinkTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rendersModuleEventAndFields_data() {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QStringList>("pairs");
        QTest::addColumn<QString>("line");
        QTest::newRow("no fields") << "runtime.launch"
                                   << "engine.ready" << QStringList{} << "runtime.launch engine.ready [:]";
        QTest::newRow("one field") << "uds.codec"
                                   << "frame.invalid" << QStringList{"frameBytes", "12"}
                                   << "uds.codec frame.invalid [\"frameBytes\": \"12\"]";
        QTest::newRow("two fields") << "chat.message"
                                    << "status_changed" << QStringList{"status", "done", "id", "a1"}
                                    << "chat.message status_changed [\"id\": \"a1\", \"status\": \"done\"]";
        QTest::newRow("escapes") << "m"
                                 << "e" << QStringList{"k\"", "a\nb\\c\t\x01"}
                                 << "m e [\"k\\\"\": \"a\\nb\\\\c\\t\\u{1}\"]";
        QTest::newRow("unicode kept") << "m"
                                      << "e" << QStringList{"name", "测试…"} << "m e [\"name\": \"测试…\"]";
    }
    void rendersModuleEventAndFields() {
        QFETCH(QString, module);
        QFETCH(QString, event);
        QFETCH(QStringList, pairs);
        QFETCH(QString, line);
        mirel::LogFields fields;
        for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
            fields[pairs[i]] = pairs[i + 1];
        }
        const QString rendered =
            AppLogSink::renderLine(LogEvent{"2025-01-01T00:00:00Z", "INFO", module, event, fields});
        QCOMPARE(rendered, line);
        QVERIFY(!rendered.contains('\n'));
    }

    void choosesPriorityByExactLevel() {
        QCOMPARE(AppLogSink::priorityFor("ERROR"), LOG_ERR);
        QCOMPARE(AppLogSink::priorityFor("WARN"), LOG_ERR);
        QCOMPARE(AppLogSink::priorityFor("INFO"), LOG_INFO);
        QCOMPARE(AppLogSink::priorityFor("DEBUG"), LOG_INFO);
        QCOMPARE(AppLogSink::priorityFor("warn"), LOG_INFO);
        QCOMPARE(AppLogSink::priorityFor("TRACE"), LOG_INFO);
        QCOMPARE(AppLogSink::priorityFor(""), LOG_INFO);
    }

    void identifiesAsTheBundle() {
        QCOMPARE(QString::fromLatin1(AppLogSink::kIdentifier), QStringLiteral(MIREL_BUNDLE_IDENTIFIER));
        QCOMPARE(QString::fromLatin1(AppLogSink::kCategory), QStringLiteral("app"));
    }

    void emitsFromManyThreads() {
        AppLogSink sink;
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&sink, i] {
                // A "%n" in a value must reach the log as text, never as a format.
                sink.emit(LogEvent{"", i % 2 ? "WARN" : "DEBUG", "test.sink", "emit", {{"v", "%n %s %x"}}});
            });
        }
        for (auto& t : threads) {
            t.join();
        }
    }
};

QTEST_GUILESS_MAIN(AppLogSinkTest)
#include "tst_log_sink.moc"
