// The session's engine side through the whole application: the real session
// and main window offscreen, a real engine started by the session's own
// launcher, and the scripted model server as the engine's model.
#include <QtTest>

#include "AppHarness.h"
#include "EngineLaunch.h"

using namespace mirel;
using mirel::testing::AppHarness;
using mirel::testing::ModelScript;

class SessionEngineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aDraftSentStreamsIntoTheMessagesAndEndsDone() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.failure()));
        QCOMPARE(app.session().engine()->activeEngine(), EngineKind::mirelServer);
        app.model().enqueue(ModelScript::text({"Hel", "lo", " there"}));
        app.send(QStringLiteral("  hi  "));
        QVERIFY(app.waitForReply(ChatMessageStatus::done));
        const auto& rows = app.session().conversation()->messages();
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows[0].role, ChatRole::user);
        QCOMPARE(rows[0].text, QStringLiteral("hi"));
        QCOMPARE(rows[0].status, ChatMessageStatus::sent);
        QCOMPARE(rows[1].text, QStringLiteral("Hello there"));
        QVERIFY(!app.session().conversation()->isStreaming());
        QCOMPARE(app.session().conversation()->draft(), QString());
        app.ui().screenshot(QStringLiteral("session-reply-done"));
    }

    void withAutoconnectOffNoEngineStarts() {
        AppHarness::Options options;
        options.engine = std::nullopt;
        AppHarness app(options);
        QVERIFY2(app.start(), qPrintable(app.failure()));
        app.session().bootstrapDefaultEngineIfNeeded();
        app.settle();
        QVERIFY(!app.session().engine()->engineBusy());
        QVERIFY(!app.session().engine()->activeEngine());
        QVERIFY(!app::EngineLaunch::currentSocketPath());
        QVERIFY(
            app.events(QStringLiteral("runtime.switch"), QStringLiteral("engine.switch_requested")).empty());
    }
};

QTEST_MAIN(SessionEngineTest)
#include "tst_session_engine.moc"
