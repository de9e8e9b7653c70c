#include "AppHarness.h"

#include <csignal>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QtTest>

#include "Engine/EngineLaunch.h"
#include "Settings/ModelAndPresetStore.h"
#include "Views/MainWindow.h"
#include "Views/VeveDozaFontRegistrar.h"

namespace mirel::testing {

namespace {

// Variables of the caller's environment that would change what a test sees.
constexpr const char* kCleared[] = {
    "MIREL_DISABLE_STATE_PERSISTENCE",
    "MIREL_SOCKET_PATH",
    "MIREL_LOG_DIR",
    "MIREL_ENGINE",
    "MIREL_SERVER_PATH",
    "MIREL_NODE_SERVER_PATH",
    "MIREL_LLM_API_KEY",
    "MIREL_LLM_MODEL",
    "MIREL_HOME",
    "MIREL_MEMORY_ROOT",
    "MIREL_QEX_HOME",
    "QEX_HOME",
    "MIREL_APPEARANCE",
    "MIREL_FORCE_MODE",
    "MIREL_LAYOUT_FILE",
    "MIREL_NODE_PATH",
};

// The processes this test process started that still exist (zombies too:
// a child nobody reaped is left behind as well), as "pid (name)".
QStringList childrenLeft() {
    QStringList left;
    const QDir proc(QStringLiteral("/proc"));
    const QString self = QString::number(::getpid());
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (entry.isEmpty() || !entry.at(0).isDigit()) {
            continue;
        }
        QFile stat(proc.filePath(entry) + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "pid (name) state ppid ...": the name may hold blanks and brackets.
        const QString line = QString::fromUtf8(stat.readAll());
        const qsizetype close = line.lastIndexOf(QLatin1Char(')'));
        const QStringList rest = line.mid(close + 2).split(QLatin1Char(' '));
        if (close > 0 && rest.size() > 1 && rest.at(1) == self) {
            left << entry + QLatin1Char(' ') + line.mid(line.indexOf(QLatin1Char('(')), close + 1 - line.indexOf(QLatin1Char('(')));
        }
    }
    return left;
}

} // namespace

AppHarness::AppHarness() : AppHarness(Options{}) {}

AppHarness::AppHarness(Options options) : options_(std::move(options)), childrenBefore_(childrenLeft()) {
    QCoreApplication::setOrganizationName(QStringLiteral("Mirel"));
    QCoreApplication::setApplicationName(QStringLiteral("Mirel"));
    for (const char* name : kCleared) {
        env_.push_back(std::make_unique<EnvVar>(name, nullptr));
    }
    env_.push_back(std::make_unique<EnvVar>("MIREL_LLM_BASE_URL", model_.baseUrl().c_str()));
    env_.push_back(
        std::make_unique<EnvVar>("MIREL_DISABLE_AUTOCONNECT", options_.autoconnect ? nullptr : "1"));
    for (const auto& [name, value] : options_.env) {
        env_.push_back(std::make_unique<EnvVar>(name.c_str(), value ? value->c_str() : nullptr));
    }
    layoutPath_ = JsonFileLayoutStore::defaultFilePath();
}

AppHarness::~AppHarness() {
    stop();
    // The engine child is the launcher's; it goes with the harness.
    app::EngineLaunch::stopCurrent();
    // Nothing the app started outlives it: the engine, terminals, helpers.
    // Reaping runs on threads of their own, so give them a moment.
    const auto appsOwn = [this] {
        QStringList left = childrenLeft();
        for (const QString& before : childrenBefore_) {
            left.removeAll(before);
        }
        // Qt's web engine keeps its helper processes for the life of the
        // process that loaded it; they are Qt's, not the app's.
        left.removeIf([](const QString& child) { return child.endsWith(QStringLiteral("(QtWebEngineProc)")); });
        return left;
    };
    QStringList left = appsOwn();
    for (int i = 0; i < 500 && !left.isEmpty(); ++i) {
        QThread::msleep(10);
        left = appsOwn();
    }
    if (!left.isEmpty()) {
        QTest::qFail(qPrintable(QStringLiteral("processes left behind: ") + left.join(QStringLiteral(", "))),
                     __FILE__, __LINE__);
        for (const QString& child : left) {
            ::kill(child.section(QLatin1Char(' '), 0, 0).toInt(), SIGKILL);
        }
    }
}

QString AppHarness::homePath() const {
    return QString::fromStdString(home_.path().string());
}

void AppHarness::stop() {
    if (session_) {
        // Turns still running end with their transport when the session goes.
        session_->engine()->waitForEngineWork();
        session_->conversation()->turns().waitForEngineCalls();
        session_->services().flushPendingWrites();
    }
    // The views go before the objects they read.
    ui_.setWindow(nullptr);
    window_ = nullptr;
    qmlEngine_.reset();
    session_.reset();
    layout_.reset();
}

bool AppHarness::start() {
    failure_.clear();
    // As the entry does before any window: the views ask for the code font
    // by name. Once per process, as in the app.
    static const bool fonts = [] {
        app::VeveDozaFontRegistrar::registerFonts(std::make_shared<InMemoryLogSink>());
        return true;
    }();
    (void)fonts;
    // The model every turn names: the scripted server, for engines that
    // follow a turn's model configuration as well as for those that read
    // MIREL_LLM_BASE_URL.
    ModelCatalogStore catalogue(ModelCatalogStore::defaultURL());
    if (std::ranges::none_of(catalogue.allModels(),
                             [](const CatalogModel& m) { return m.displayName == scriptedModelName; })) {
        CatalogModel scripted;
        scripted.id = QStringLiteral("custom-scripted");
        scripted.displayName = scriptedModelName;
        scripted.provider = QStringLiteral("tarnwell");
        scripted.baseURL = QString::fromStdString(model_.baseUrl());
        scripted.modelId = QStringLiteral("scripted-model");
        scripted.apiProtocol = ModelAPIProtocol::openaiCompletions;
        catalogue.upsertCustom(scripted);
    }
    layout_ = std::make_unique<app::LayoutController>(app::LayoutController::makeDefaultStore(log_), log_);
    session_ = std::make_unique<app::AppSession>(log_);
    session_->composer()->setSelectedModel(scriptedModelName);
    if (options_.window) {
        qmlEngine_ = std::make_unique<QQmlApplicationEngine>();
        window_ = app::loadMainWindow(*qmlEngine_, *session_, *layout_);
        if (!window_) {
            failure_ = QStringLiteral("Main.qml did not load");
            return false;
        }
        if (!QTest::qWaitForWindowExposed(window_)) {
            failure_ = QStringLiteral("the main window was not exposed");
            return false;
        }
        ui_.setWindow(window_);
        ui_.settle();
    }
    if (options_.autoconnect) {
        // The window asked when it came on screen; the entry asks too.
        session_->bootstrapDefaultEngineIfNeeded();
        if (!waitForEngine()) {
            failure_ = QStringLiteral("the default engine did not come up: ") +
                       session_->engine()->engineErrorText();
            return false;
        }
        return true;
    }
    if (options_.engine && !switchEngine(*options_.engine)) {
        failure_ = QStringLiteral("the engine did not come up: ") + session_->engine()->engineErrorText();
        // What the engine said, for the test's output.
        QFile stdio(app::EngineLaunch::engineLogFolder() + QStringLiteral("/runtime.log"));
        if (stdio.open(QIODevice::ReadOnly)) {
            failure_ += QStringLiteral("; the engine wrote: ") + QString::fromUtf8(stdio.readAll().right(600));
        }
        return false;
    }
    return true;
}

bool AppHarness::restart() {
    stop();
    return start();
}

std::vector<LogEvent> AppHarness::events(const QString& module, const QString& event) const {
    std::vector<LogEvent> out;
    for (const LogEvent& e : log_->events()) {
        if (e.module == module && e.event == event) {
            out.push_back(e);
        }
    }
    return out;
}

bool AppHarness::switchEngine(EngineKind kind) {
    app::EngineArea& engine = *session_->engine();
    if (!WindowDriver::waitUntil([&] { return !engine.engineBusy(); }, options_.engineTimeout)) {
        return false;
    }
    engine.switchEngine(kind);
    return waitForEngine() && engine.activeEngine() == kind;
}

bool AppHarness::waitForEngine() {
    app::EngineArea& engine = *session_->engine();
    // A switch is under way from the moment it is asked for; it ends either way.
    if (!WindowDriver::waitUntil([&] { return !engine.engineBusy(); }, options_.engineTimeout)) {
        return false;
    }
    if (!engine.activeEngine() || engine.engineError()) {
        return false;
    }
    // The new transport's bindings and transcript pull land next.
    settle();
    return true;
}

const ChatMessage* AppHarness::lastReply() const {
    const std::vector<ChatMessage>& rows = session_->conversation()->messages();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (it->role == ChatRole::assistant) {
            return &*it;
        }
    }
    return nullptr;
}

bool AppHarness::waitForReply(ChatMessageStatus status, std::chrono::milliseconds timeout) {
    return WindowDriver::waitUntil(
        [&] {
            const std::vector<ChatMessage>& rows = session_->conversation()->messages();
            return rows.size() > linesBeforeSend_ && rows.back().role == ChatRole::assistant &&
                   rows.back().status == status;
        },
        timeout);
}

void AppHarness::send(const QString& text) {
    linesBeforeSend_ = session_->conversation()->messages().size();
    session_->composer()->setDraft(text);
    session_->composer()->sendDraft();
}

void AppHarness::settle() {
    // Each call's result lands as a continuation on the main thread, which
    // may start the next call (bindings, then the transcript pull).
    for (int round = 0; round < 3; ++round) {
        session_->engine()->waitForEngineWork();
        session_->conversation()->turns().waitForEngineCalls();
        QTest::qWait(20);
    }
    session_->services().flushPendingWrites();
    if (window_) {
        ui_.settle();
    }
}

} // namespace mirel::testing
