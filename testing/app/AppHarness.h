#pragma once

// The whole application in-process, offscreen, for QtTest tests of views and
// of the session: a temporary HOME, the real LayoutController and AppSession
// (logging into memory), the real Main.qml loaded through the entry's own
// path, and a real engine started by the session's own launcher on a private
// socket under that HOME, whose language model is the scripted model server.
//
//   mirel::testing::AppHarness app;                 // mirel-server, started once the window is up
//   QVERIFY(app.start());
//   app.model().enqueue(ModelScript::text({"Hel", "lo"}));
//   app.session().composer()->setDraft("hi");   // or: app.ui().typeInto("composer.input", "hi")
//   app.session().composer()->sendDraft();      // or: app.ui().key(Qt::Key_Return)
//   QVERIFY(app.waitForReply(ChatMessageStatus::done));
//   QCOMPARE(app.lastReply()->text, QString("Hello"));
//   app.ui().click("chrome.toggleLeft");
//   app.ui().screenshot("chat-after-reply");        // into $MIREL_SCREENSHOT_DIR, when set
//
// Parts:
//   home()      the temporary HOME (XDG folders inside it); removed afterwards
//   layoutPath() the layout file the layout controller reads and writes
//   model()     the scripted chat-completions server the engine streams from
//               (enqueue ModelScripts; it records every request)
//   log()       every record the app logged; events(module, event) filters it
//   session(), layout(), window(), qmlEngine()
//   ui()        a WindowDriver on the main window: find(objectName), all(),
//               waitForItem(), click(), doubleClick(), drag(), wheel(),
//               hover(), type(), typeInto(), key(), waitUntil(),
//               waitForProperty(), grab(), screenshot()
//
// Engine: Options::engine names the kind started right after the window is
// up (none: the app stays offline until the test switches). With
// Options::autoconnect the harness starts nothing itself and lets the main
// window's own bootstrap start the default kind. switchEngine() switches and
// waits; waitForEngine() waits for whatever switch is under way. The engine
// child belongs to the launcher (one per process) and is stopped when the
// harness goes.
//
// The selected model is scriptedModelName, a custom model on model()'s
// address, so engines that follow a turn's model configuration stream from
// model() too.
//
// The app's environment: MIREL_LLM_BASE_URL points at model(); the MIREL_*
// variables that would change what is tested (state persistence, engine and
// model paths, keys, memory and qex folders, appearance, forced layout mode,
// layout file) are cleared;
// MIREL_DISABLE_AUTOCONNECT is "1" unless Options::autoconnect. Options::env
// sets more (or clears, with nullopt) for the app and its engine, e.g.
// {"MIREL_APPROVAL_TIMEOUT_MS", "300"}.
//
// restart() tears the window and the session down and builds new ones on the
// same HOME (what a second launch of the app finds); the engine child and the
// model server stay.
//
// As the entry does before any window, start() registers the code font (once
// per process).

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStringList>

#include "Chat/ChatMessage.h"
#include "EnvVar.h"
#include "Logging/InMemoryLogSink.h"
#include "Protocol/EngineIdentity.h"
#include "ScriptedModelServer.h"
#include "Session/AppSession.h"
#include "TempDir.h"
#include "Views/LayoutController.h"
#include "WindowDriver.h"

namespace mirel::testing {

class AppHarness {
public:
    // The selected model: a custom model of the catalogue (~/.mirel/models.json)
    // on model()'s address.
    static inline const QString scriptedModelName = QStringLiteral("Scripted Model");

    struct Options {
        // The engine started once the window is up; none to stay offline.
        std::optional<EngineKind> engine = EngineKind::mirelServer;
        // Let the main window's bootstrap start the default engine instead.
        bool autoconnect = false;
        // Load Main.qml; without it only the layout controller and the
        // session are built (ui() then has no window).
        bool window = true;
        // More environment for the app and its engine (nullopt clears).
        std::map<std::string, std::optional<std::string>> env;
        std::chrono::milliseconds engineTimeout = std::chrono::seconds(30);
    };

    // The app with no engine (the window needs none), with `env` for it.
    static Options offline(std::map<std::string, std::optional<std::string>> env = {}) {
        Options options;
        options.engine = std::nullopt;
        options.env = std::move(env);
        return options;
    }

    AppHarness();
    explicit AppHarness(Options options);
    ~AppHarness();
    AppHarness(const AppHarness&) = delete;
    AppHarness& operator=(const AppHarness&) = delete;

    // Builds the layout controller, the session and the window, waits until
    // the window is exposed and, when asked, the engine is up. False on any
    // failure; failure() says which.
    bool start();
    // The same on the same HOME, after the window and the session are gone.
    bool restart();
    const QString& failure() const { return failure_; }

    const std::filesystem::path& home() const { return home_.path(); }
    QString homePath() const;
    // The layout file under home() (MIREL_LAYOUT_FILE when Options::env sets it).
    const QString& layoutPath() const { return layoutPath_; }
    ScriptedModelServer& model() { return model_; }
    InMemoryLogSink& log() { return *log_; }
    const std::shared_ptr<InMemoryLogSink>& logSink() const { return log_; }
    // The records with this module and event, in order.
    std::vector<LogEvent> events(const QString& module, const QString& event) const;
    app::AppSession& session() { return *session_; }
    app::LayoutController& layout() { return *layout_; }
    QQmlApplicationEngine& qmlEngine() { return *qmlEngine_; }
    QQuickWindow* window() const { return window_; }
    WindowDriver& ui() { return ui_; }

    // Switches the session's engine and waits until the switch has ended;
    // true when `kind` is then the active engine.
    bool switchEngine(EngineKind kind);
    // Waits until the switch under way has ended; true when an engine is
    // then active and the switch did not fail.
    bool waitForEngine();

    // The last assistant line of the shown transcript, or nullptr.
    const ChatMessage* lastReply() const;
    // Waits until the shown transcript ends in an assistant line with
    // `status` that came after the last send() (any, before the first).
    bool waitForReply(ChatMessageStatus status, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Sets the draft and sends it.
    void send(const QString& text);
    // Waits until the engine calls (switches, bindings, transcript pulls,
    // stops) and file writes asked for so far have ended and their results
    // are applied; running turns are not waited for.
    void settle();

private:
    void stop();

    Options options_;
    // Children of the test process before the harness began (the test's own
    // engines, say): not the app's, so not checked at the end.
    QStringList childrenBefore_;
    TempHome home_;
    std::vector<std::unique_ptr<EnvVar>> env_;
    ScriptedModelServer model_;
    std::shared_ptr<InMemoryLogSink> log_ = std::make_shared<InMemoryLogSink>();
    std::unique_ptr<app::LayoutController> layout_;
    std::unique_ptr<app::AppSession> session_;
    std::unique_ptr<QQmlApplicationEngine> qmlEngine_;
    QQuickWindow* window_ = nullptr;
    WindowDriver ui_;
    QString failure_;
    QString layoutPath_;
    size_t linesBeforeSend_ = 0;
};

} // namespace mirel::testing
