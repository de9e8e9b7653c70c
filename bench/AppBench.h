#pragma once

// The start-up every view benchmark shares: the offscreen platform unless
// the caller chose one, the Qt application, and the app harness started on
// its temporary home with the failure said on stderr.
#include <cstdio>
#include <memory>

#include <QGuiApplication>

#include "AppBenchFigures.h"
#include "AppHarness.h"

namespace mirel::bench {

// Offscreen unless QT_QPA_PLATFORM is set; then the Qt application.
inline std::unique_ptr<QGuiApplication> guiApp(int& argc, char** argv, bool shareGlContexts = false) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (shareGlContexts) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }
    return std::make_unique<QGuiApplication>(argc, argv);
}

// Starts the harness; false, with the reason on stderr, when it did not.
inline bool start(testing::AppHarness& app) {
    if (app.start()) {
        return true;
    }
    std::fprintf(stderr, "the app did not start: %s\n", qPrintable(app.failure()));
    return false;
}

} // namespace mirel::bench
