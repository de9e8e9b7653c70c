// The composer in the real main window, offscreen: how long a keystroke
// takes to reach the screen with a 10,000-character draft (typed at its end,
// typed in its middle and Backspace in its middle, in a draft of short lines
// and in one that is a single paragraph), and how long the main thread is
// ever kept from running while 20 images of 4 MB are staged.
//
//   bench_app_composer [keystrokes] [draft length]
//
// Offscreen, Qt Quick draws with its software renderer on the main thread,
// so a key's time to the frame includes painting it; the main thread's own
// CPU time is shown beside the wall time, which a loaded machine stretches.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <time.h>
#include <vector>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "AppBench.h"
#include "AppBenchFigures.h"
#include "AppHarness.h"

namespace {

using mirel::bench::Clock;
using mirel::bench::ms;
using mirel::bench::percentile;
using mirel::bench::threadCpuMs;

// Prose of about `length` characters in lines of up to 80.
QString longDraft(int length) {
    static const char* words[] = {"composer", "draft", "layout", "engine", "stream", "image", "reply", "bot"};
    QString out;
    int line = 0;
    std::mt19937 random(7);
    while (out.size() < length) {
        const QString word = QString::fromLatin1(words[random() % 8]);
        if (line + word.size() > 80) {
            out += QLatin1Char('\n');
            line = 0;
        } else if (line > 0) {
            out += QLatin1Char(' ');
            ++line;
        }
        out += word;
        line += int(word.size());
    }
    return out.left(length);
}

} // namespace

int main(int argc, char** argv) {
    const auto application = mirel::bench::guiApp(argc, argv);
    const int keystrokes = argc > 1 ? std::atoi(argv[1]) : 300;
    const int draftLength = argc > 2 ? std::atoi(argv[2]) : 10'000;

    mirel::testing::AppHarness::Options options;
    options.engine = std::nullopt;
    mirel::testing::AppHarness app(options);
    if (!mirel::bench::start(app)) {
        return 1;
    }
    auto& composer = *app.session().composer();
    QQuickWindow* window = app.window();
    // The waits below sleep until an event comes, this timer's at the
    // latest: the main thread's CPU time is then the app's own work (a
    // processEvents() with a time limit never sleeps, and its spinning
    // would count as work).
    QTimer wake;
    wake.start(5);

    // --- Keystroke to repaint ---
    // A key typed at the end of the draft extends its last line only; one
    // typed or deleted in the middle moves everything after it, and in a
    // draft that is one paragraph (a pasted text without line breaks) the
    // whole paragraph is laid out again: each is timed.
    QQuickItem* field = nullptr;
    struct KeyCase {
        const char* what;
        bool oneParagraph;
        bool atEnd;
        bool backspace;
    };
    const KeyCase cases[] = {
        {"typed at the end, lines of up to 80", false, true, false},
        {"typed in the middle, lines of up to 80", false, false, false},
        {"Backspace in the middle, lines of up to 80", false, false, true},
        {"typed at the end, one paragraph", true, true, false},
        {"typed in the middle, one paragraph", true, false, false},
        {"Backspace in the middle, one paragraph", true, false, true},
    };
    struct KeyFigures {
        std::vector<double> toFrame, handled, cpu;
        qsizetype draftAfter = 0;
    };
    std::vector<KeyFigures> figures;
    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    for (const KeyCase& c : cases) {
        QString draft = longDraft(draftLength);
        if (c.oneParagraph) {
            draft.replace(QLatin1Char('\n'), QLatin1Char(' '));
        }
        composer.setDraft(draft);
        app.ui().settle();
        if (!field) {
            // The field is taller than its frame now: click the frame.
            app.ui().click("chat.composer.input");
            field = app.ui().find("chat.composer.input.field");
            if (!field || !field->hasActiveFocus()) {
                std::fprintf(stderr, "the composer's field did not take the focus\n");
                return 1;
            }
        }
        if (c.atEnd) {
            QTest::keyClick(window, Qt::Key_End, Qt::ControlModifier);
        } else {
            field->setProperty("cursorPosition", int(draft.size() / 2));
        }
        app.ui().settle();
        KeyFigures f;
        for (int i = 0; i < keystrokes; ++i) {
            const int before = frames;
            const double c0 = threadCpuMs();
            const auto t0 = Clock::now();
            if (c.backspace) {
                QTest::keyClick(window, Qt::Key_Backspace);
            } else {
                QTest::keyClick(window, i % 40 == 39 ? ' ' : char('a' + i % 26));
            }
            f.handled.push_back(ms(Clock::now() - t0));
            while (frames == before && Clock::now() - t0 < std::chrono::seconds(2)) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            f.toFrame.push_back(ms(Clock::now() - t0));
            f.cpu.push_back(threadCpuMs() - c0);
        }
        f.draftAfter = composer.draft().size();
        figures.push_back(std::move(f));
    }
    // A frame that shows nothing new: the renderer's own share of the above.
    std::vector<double> emptyFrameCpu;
    for (int i = 0; i < 50; ++i) {
        const int before = frames;
        const double c0 = threadCpuMs();
        window->update();
        while (frames == before) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        emptyFrameCpu.push_back(threadCpuMs() - c0);
    }

    // --- Staging 20 images of 4 MB ---
    const QString folder = app.homePath() + QStringLiteral("/big");
    QDir().mkpath(folder);
    QList<QUrl> urls;
    std::mt19937 random(11);
    // A photograph-sized PNG of noise: about 4 MB that really decode.
    QImage noise(1360, 1020, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            line[x] = qRgb(int(random() & 0xff), int(random() & 0xff), int(random() & 0xff));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "PNG");
    for (int i = 0; i < 20; ++i) {
        const QString path = folder + QStringLiteral("/photo-%1.png").arg(i);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        urls << QUrl::fromLocalFile(path);
    }
    composer.setDraft(QString());
    app.ui().settle();

    // A 1 ms timer on the main thread: its lateness is how long the thread
    // was kept from running.
    std::vector<double> lateness;
    mirel::bench::Lateness tick(lateness);
    tick.start();
    // The same timer with nothing to do: what the machine itself costs.
    const auto idleUntil = Clock::now() + std::chrono::milliseconds(500);
    while (Clock::now() < idleUntil) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    std::vector<double> idleLateness;
    idleLateness.swap(lateness);
    const auto s0 = Clock::now();
    composer.images()->stageImages(urls);
    const double callMs = ms(Clock::now() - s0);
    // The longest stretch of work the main thread did between two waits, in
    // its own CPU time (so that the machine's other load does not count).
    double longestWork = 0;
    while (composer.images()->pendingImages().size() < 20 && Clock::now() - s0 < std::chrono::seconds(60)) {
        const double c0 = threadCpuMs();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        longestWork = std::max(longestWork, threadCpuMs() - c0);
    }
    const double stagedMs = ms(Clock::now() - s0);
    // The strip draws the new thumbnails too.
    const auto drawUntil = Clock::now() + std::chrono::milliseconds(500);
    while (Clock::now() < drawUntil) {
        const double c0 = threadCpuMs();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        longestWork = std::max(longestWork, threadCpuMs() - c0);
    }
    tick.stop();

    std::printf("composer, offscreen\n");
    std::printf("  keystroke to frame, %d keys into a %d-character draft, each case   target: median under "
                "4 ms in every case (reference: 8.3-8.6 ms with the update idle timer at 5 ms)\n",
                keystrokes, draftLength);
    bool everyCase = true;
    for (size_t k = 0; k < figures.size(); ++k) {
        const KeyFigures& f = figures[k];
        // A key that changed nothing was not the case it names.
        const bool edited = f.draftAfter != draftLength;
        const bool met = edited && percentile(f.toFrame, 0.5) < 4;
        everyCase = everyCase && met;
        std::printf("    %-44s median %.2f ms  p95 %.2f ms  max %.2f ms;  CPU median %.2f ms  p95 %.2f ms;  "
                    "the key's handling median %.2f ms  (draft now %lld)   %s\n",
                    cases[k].what, percentile(f.toFrame, 0.5), percentile(f.toFrame, 0.95),
                    percentile(f.toFrame, 1.0), percentile(f.cpu, 0.5), percentile(f.cpu, 0.95),
                    percentile(f.handled, 0.5), static_cast<long long>(f.draftAfter),
                    edited ? (met ? "met" : "NOT MET") : "NOT MET (the keys changed nothing)");
    }
    std::printf("    every case: %s\n", mirel::bench::verdict(everyCase).c_str());
    std::printf("    a frame that shows nothing new costs the renderer: median %.2f ms of CPU\n",
                percentile(emptyFrameCpu, 0.5));
    std::printf("  staging 20 images of %.1f MB: %zu staged in %.0f ms; stageImages() returned in %.2f ms\n",
                double(bytes.size()) / (1024.0 * 1024.0), composer.images()->pendingImages().size(), stagedMs,
                callMs);
    std::printf(
        "    main thread kept from running: p99 %.2f ms  max %.2f ms   target: never over 8 ms   %s\n",
        percentile(lateness, 0.99), percentile(lateness, 1.0),
        mirel::bench::verdict(percentile(lateness, 1.0) <= 8).c_str());
    std::printf("    longest main-thread work between two waits (its CPU time): %.2f ms\n", longestWork);
    std::printf("    the same timer idle, before staging: p99 %.2f ms  max %.2f ms\n",
                percentile(idleLateness, 0.99), percentile(idleLateness, 1.0));
    return 0;
}
