#pragma once

// One terminal view in an offscreen window running a real login shell in a
// temporary working directory, with a temporary HOME whose .zshrc gives a
// plain prompt.
#include <memory>

#include <QDir>
#include <QQuickWindow>
#include <QtTest>

#include "Logging/InMemoryLogSink.h"
#include "TempDir.h"
#include "Terminal/MirelTerminalView.h"
#include "Terminal/TerminalShell.h"
#include "Views/VeveDozaFontRegistrar.h"

namespace mirel::apptest {

class TerminalViewHarness {
public:
    explicit TerminalViewHarness(bool start = true, int width = 720, int height = 360) {
        static const bool fonts = [] {
            app::VeveDozaFontRegistrar::registerFonts(std::make_shared<InMemoryLogSink>());
            return true;
        }();
        (void)fonts;
        testing::writeFile(home.path() / ".zshrc", "PROMPT='%~ mt> '\nunsetopt BEEP\n");
        workDir = QString::fromStdString(work.path().string());
        window = std::make_unique<QQuickWindow>();
        window->resize(width, height);
        view = new app::MirelTerminalView(window->contentItem());
        view->setSize(QSizeF(width, height));
        view->setWorkingDirectoryURL(QUrl::fromLocalFile(workDir));
        view->setPathLogger(log);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        view->forceActiveFocus();
        if (start) {
            view->startProcess(app::TerminalShell::loginShell(workDir));
        }
    }

    ~TerminalViewHarness() {
        delete view;
        window.reset();
        app::PtyProcess::waitForShutdowns(std::chrono::seconds(5));
    }

    // Waits for text on the visible screen.
    bool waitFor(const QString& text, int timeoutMs = 15000) const {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            if (view->screenText().contains(text)) {
                return true;
            }
            QTest::qWait(10);
        }
        qWarning().noquote() << "screen was:\n" << view->screenText();
        return false;
    }

    // Waits for the shell's first prompt, then runs `command`.
    bool run(const QString& command) {
        if (!waitFor(prompt)) {
            return false;
        }
        view->send(command + QLatin1Char('\r'));
        return true;
    }

    // The visible row that reads exactly `text`, or -1.
    int rowOf(const QString& text) const {
        const QStringList lines = view->screenText().split(QLatin1Char('\n'));
        for (int i = static_cast<int>(lines.size()) - 1; i >= 0; --i) {
            if (lines[i] == text) {
                return i;
            }
        }
        return -1;
    }

    // The scene position of the middle of a cell.
    QPoint cellPoint(int row, int column) const {
        const auto& m = view->cellMetrics();
        return view->mapToScene(QPointF((column + 0.5) * m.width, (row + 0.5) * m.height)).toPoint();
    }

    const QString prompt = QStringLiteral(" mt>");
    testing::TempHome home;
    testing::TempDir work{"mtw"};
    QString workDir;
    std::shared_ptr<InMemoryLogSink> log = std::make_shared<InMemoryLogSink>();
    std::unique_ptr<QQuickWindow> window;
    app::MirelTerminalView* view = nullptr;
};

} // namespace mirel::apptest
