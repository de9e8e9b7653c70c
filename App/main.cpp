#include <csignal>
#include <filesystem>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSocketNotifier>

#include "Engine/EngineLaunch.h"
#include "Session/AppSession.h"
#include "SystemLog/AppLogSink.h"
#include "Views/FirstFrameMarker.h"
#include "Views/FrameTiming.h"
#include "Views/LayoutController.h"
#include "Views/MainWindow.h"
#include "Views/VeveDozaFontRegistrar.h"

namespace {

// True when the machine has no GPU the graphics stack could use (no DRM
// render node): then the only OpenGL is Mesa's software rasteriser, which
// costs some 100 MB and a shader compilation at the first start to draw what
// Qt Quick's own software renderer draws alike. A backend the user chose
// (QT_QUICK_BACKEND, QSG_RHI_BACKEND) stays.
bool onlySoftwareOpenGl() {
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND")) {
        return false;
    }
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        if (entry.path().filename().string().starts_with("renderD")) {
            return false;
        }
    }
    return true;
}

int g_quitPipe[2] = {-1, -1};

// SIGTERM, SIGINT and SIGHUP end the app as closing its window does, so that
// the session stops its engine and saves its state on the way out.
void quitOnTerminationSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_quitPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(g_quitPipe[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char drained[16];
        while (::read(g_quitPipe[1], drained, sizeof drained) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = [](int) {
        const char byte = 1;
        [[maybe_unused]] auto n = ::write(g_quitPipe[0], &byte, 1);
    };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(sig, &action, nullptr);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    // Before anything holds a secret (the engine's launch token, keys): no
    // other process of the user may read this one's memory or attach to it,
    // and no core file keeps it.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    mirel::app::drawChangesAtOnce();
    // The HTML preview's web engine shares the window's graphics contexts; it
    // asks for this before the application exists, though it is loaded only
    // when the first HTML page is shown.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    const bool softwareOnly = onlySoftwareOpenGl();
    if (softwareOnly && !qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
        // Nothing in the window draws with OpenGL then, so X11's OpenGL
        // integration is not loaded either: it would map the software
        // rasteriser (some 50 MB and a good part of the start) for nothing.
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    }
    QGuiApplication app(argc, argv);
    if (softwareOnly) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    QGuiApplication::setOrganizationName(QStringLiteral("Mirel"));
    QGuiApplication::setApplicationName(QStringLiteral("Mirel"));
    // The launcher entry and icon are installed under this id.
    QGuiApplication::setDesktopFileName(QStringLiteral(MIREL_BUNDLE_IDENTIFIER));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/resources/app.mirel.desktop.svg")));
    quitOnTerminationSignals();

    // One system-log sink for every component of the app.
    auto logger = std::make_shared<mirel::app::AppLogSink>();

    // Before any window: the views ask for the code font by its face names.
    mirel::app::VeveDozaFontRegistrar::registerFonts(logger);

    // The layout (read from its file here) and the session outlive the views
    // that read them.
    mirel::app::LayoutController layout(mirel::app::LayoutController::makeDefaultStore(logger), logger);
    mirel::app::AppSession session(logger);
    // The default engine starts on its worker thread while the window is
    // made below, so that its start overlaps the views' (the window asks too
    // each time it comes on screen; only the first ask counts). Its answer
    // is taken in by the event loop, once the window is there.
    session.bootstrapDefaultEngineIfNeeded();
    QQmlApplicationEngine engine;
    QQuickWindow* window = mirel::app::loadMainWindow(engine, session, layout);
    if (!window) {
        return 1;
    }
    mirel::app::markFirstFrame(window);
    const int status = QGuiApplication::exec();
    // The engine lives as long as the app that started it: asked to shut
    // down, then ended by force if it does not (a launch still under way
    // ends first).
    mirel::app::EngineLaunch::shutdownCurrent(logger);
    return status;
}
