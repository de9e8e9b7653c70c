// The terminal: parser and screen throughput, the view with a real shell
// flooding it (cat of a 50 MB text file; yes | head -n 2000000) with the
// frame times meanwhile, keystroke echo latency at the shell's prompt, and
// the cost of drawing cached row images against repainting the whole screen,
// and the same floods through a bare pseudo-terminal (the ceiling of any view):
// the same login shell given the same line, its output counted and dropped,
// in turns with the view, with each side's CPU time by thread.
//
//   bench_app_terminal            (QT_QPA_PLATFORM defaults to offscreen)
// Targets: at least 50 MB/s through parser and screen; frame time p99 under
// 16 ms while flooding; echo under 10 ms.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <time.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QQuickWindow>
#include <QSGTexture>
#include <QTimer>

#include "AppBench.h"
#include "Logging/InMemoryLogSink.h"
#include "TempDir.h"
#include "Terminal/MirelTerminalView.h"
#include "Terminal/PtyProcess.h"
#include "Terminal/TerminalRowPainter.h"
#include "Terminal/TerminalScreen.h"
#include "Terminal/TerminalShell.h"
#include "Views/VeveDozaFontRegistrar.h"

using Clock = std::chrono::steady_clock;
using mirel::app::MirelTerminalView;
using mirel::app::TerminalScreen;

namespace {

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// CPU time so far, in ms: of the calling thread, or of the whole process.
double cpuMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// CPU time of every thread of this process, by thread id, with its name
// (the terminal's threads call themselves "pty-io" and "pty-output").
struct ThreadCpu {
    std::string name;
    double ms = 0;
};
std::map<long, ThreadCpu> threadCpu() {
    std::map<long, ThreadCpu> out;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const auto dir = entry.path();
        std::ifstream comm(dir / "comm");
        std::ifstream sched(dir / "schedstat"); // first field: ns on a CPU
        ThreadCpu t;
        double ns = 0;
        if (std::getline(comm, t.name) && (sched >> ns)) {
            t.ms = ns / 1e6;
            out[std::strtol(dir.filename().c_str(), nullptr, 10)] = t;
        }
    }
    return out;
}

// What the terminal's threads spent between two looks, as
// " pty-io X ms, pty-output Y ms" (threads that ended meanwhile are gone
// from the second look and count for nothing).
std::string terminalThreadsSince(const std::map<long, ThreadCpu>& before) {
    double io = 0;
    double output = 0;
    for (const auto& [tid, t] : threadCpu()) {
        const auto it = before.find(tid);
        const double spent = t.ms - (it == before.end() ? 0 : it->second.ms);
        if (t.name == "pty-io") {
            io += spent;
        } else if (t.name == "pty-output") {
            output += spent;
        }
    }
    char text[96];
    std::snprintf(text, sizeof text, "pty-io %.1f ms, pty-output %.1f ms", io, output);
    return text;
}

double pct(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

// Lines of words of varying length, like source or logs.
std::string makeText(size_t bytes) {
    static const char* words[] = {
        "lorem",  "ipsum", "dolor",  "sit",     "amet",   "consectetur", "adipiscing",
        "elit",   "sed",   "do",     "eiusmod", "tempor", "incididunt",  "ut",
        "labore", "et",    "dolore", "magna",   "aliqua", "0x1f3a",      "std::vector<int>",
        "{",      "}",     "=>"};
    std::mt19937 rng(7);
    std::string out;
    out.reserve(bytes + 200);
    size_t line = 0;
    while (out.size() < bytes) {
        out += "line " + std::to_string(line++) + ":";
        const int n = 4 + static_cast<int>(rng() % 16);
        for (int i = 0; i < n; ++i) {
            out += ' ';
            out += words[rng() % (sizeof words / sizeof *words)];
        }
        out += '\n';
    }
    return out;
}

// Feeds `bytes` to a screen; returns the rate in the parsing thread's own
// CPU time, MB/s (the machine's load stretches the wall figure beside it).
double feedThroughput(const char* what, const std::string& bytes) {
    TerminalScreen screen(50, 200);
    const size_t chunk = 512 * 1024;
    const auto t0 = Clock::now();
    const double cpu0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    for (size_t off = 0; off < bytes.size(); off += chunk) {
        screen.feed(bytes.data() + off, std::min(chunk, bytes.size() - off));
    }
    const double elapsed = ms(Clock::now() - t0);
    const double cpu = cpuMs(CLOCK_THREAD_CPUTIME_ID) - cpu0;
    std::printf("  %-34s %7.1f MB in %8.1f ms  %7.1f MB/s  (CPU %.1f ms: %.1f MB/s)\n", what,
                bytes.size() / 1e6, elapsed, bytes.size() / 1e6 / (elapsed / 1000), cpu,
                bytes.size() / 1e6 / (cpu / 1000));
    return cpu > 0 ? bytes.size() / 1e6 / (cpu / 1000) : 0;
}

// Each frame's wall time and the rendering thread's CPU time in it (the
// software scene graph renders on the main thread here), from the scene's
// synchronisation to the end of its rendering.
struct FrameClock {
    std::vector<double> frames;
    std::vector<double> framesCpu;
    Clock::time_point start;
    double startCpu = 0;
    void clear() {
        frames.clear();
        framesCpu.clear();
    }
    void attach(QQuickWindow* window) {
        QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, window,
            [this] {
                start = Clock::now();
                startCpu = cpuMs(CLOCK_THREAD_CPUTIME_ID);
            },
            Qt::DirectConnection);
        QObject::connect(
            window, &QQuickWindow::afterRendering, window,
            [this] {
                frames.push_back(ms(Clock::now() - start));
                framesCpu.push_back(cpuMs(CLOCK_THREAD_CPUTIME_ID) - startCpu);
            },
            Qt::DirectConnection);
    }
};

// Reading the screen takes the parser's lock, which a flood holds for a
// piece at a time: looking every few milliseconds, not on every event, keeps
// the look from stalling the frames it measures. The loop sleeps between
// looks, so the main thread's CPU time is the view's own. A flood ends at
// the foot of the screen: each look reads the last few rows there, and only
// every twentieth the whole screen (whose text, built under the parser's
// lock, would otherwise hold the parser up for a good part of the flood).
bool waitForScreen(MirelTerminalView* view, const QString& text, int timeoutMs) {
    if (view->screenText().contains(text)) {
        return true;
    }
    QEventLoop loop;
    bool found = false;
    QTimer look;
    int looks = 0;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        bool seen = false;
        if (++looks % 20 == 0) {
            seen = view->screenText().contains(text);
        } else {
            const int bottom = view->displayOffset() + view->rows();
            for (int line = bottom - 3; line < bottom && !seen; ++line) {
                seen = view->bufferLine(line).value_or(QString()).contains(text);
            }
        }
        if (seen) {
            found = true;
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    look.start(5);
    loop.exec();
    return found;
}

// The line both sides type at their shell's prompt: the command, then a
// marker that the shell computes, so that only the output carries it and
// the flood has ended once it arrives.
QString floodLine(const QString& command, int round) {
    return QStringLiteral("clear; ") + command + QStringLiteral("; echo FLOOD-$((%1+1000))\r").arg(round);
}
QString floodMarker(int round) {
    return QStringLiteral("FLOOD-%1").arg(round + 1000);
}
int nextFloodRound() {
    static int round = 0;
    return ++round;
}

// One flood of each side: wall time and the process's CPU time.
struct FloodFigure {
    double seconds = 0; // 0 when the flood did not end
    double cpuMs = 0;
    double frameP99Ms = 0;    // of the view's frames during the flood
    double frameCpuP99Ms = 0; // the same frames' CPU time
};

// The flood through the view; its clock stops when the view's screen shows
// the marker (looked for every 5 ms).
FloodFigure flood(MirelTerminalView* view, FrameClock& clock, const char* what, const QString& command,
                  double megabytes) {
    const int round = nextFloodRound();
    clock.clear();
    const quint64 framesBefore = view->framesDrawn();
    const auto threads0 = threadCpu();
    const auto t0 = Clock::now();
    const double process0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    const double main0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    view->send(floodLine(command, round));
    if (!waitForScreen(view, floodMarker(round), 300000)) {
        std::printf("  %s: no end marker\n", what);
        return {};
    }
    const double elapsed = ms(Clock::now() - t0);
    const double process = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - process0;
    const double main = cpuMs(CLOCK_THREAD_CPUTIME_ID) - main0;
    std::printf("  %-34s %7.1f MB in %8.1f ms  %7.1f MB/s  frames %llu  frame p50 %.2f ms  p99 %.2f ms  max "
                "%.2f ms  (CPU p99 %.2f ms)\n",
                what, megabytes, elapsed, megabytes / (elapsed / 1000),
                static_cast<unsigned long long>(view->framesDrawn() - framesBefore), pct(clock.frames, 0.5),
                pct(clock.frames, 0.99), pct(clock.frames, 1.0), pct(clock.framesCpu, 0.99));
    std::printf("  %-34s CPU: process %.1f ms: main thread %.1f ms, %s\n", "", process, main,
                terminalThreadsSince(threads0).c_str());
    return {elapsed / 1000, process, pct(clock.frames, 0.99), pct(clock.framesCpu, 0.99)};
}

// The same shell on a bare pseudo-terminal whose output is counted and
// dropped, given the same line at its prompt: how fast the system's
// terminal hands the output on at all, the ceiling of any view on it (its
// line discipline turns each "\n" into "\r\n" one write at a time, which
// short lines feel most). Its clock stops when the marker arrives.
class BareShell {
public:
    explicit BareShell(const QString& directory) {
        auto spec = mirel::app::TerminalShell::loginShell(directory);
        spec.rows = 50;
        spec.columns = 200;
        mirel::app::PtyProcess::Callbacks callbacks;
        callbacks.output = [this](const char* bytes, size_t length) { take(bytes, length); };
        auto arrived = arm(QStringLiteral(" mt>"));
        process_ = std::make_unique<mirel::app::PtyProcess>(spec, callbacks);
        started_ = arrived.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    }
    ~BareShell() { process_.reset(); }
    bool started() const { return started_; }

    // Types `line` and waits for `marker`; false when it did not arrive
    // within `timeout`.
    bool typeAndWait(const QString& line, const QString& marker, std::chrono::milliseconds timeout) {
        auto arrived = arm(marker);
        process_->write(line.toUtf8());
        return arrived.wait_for(timeout) == std::future_status::ready;
    }
    // Bytes from the last arming to the marker's arrival.
    size_t bytes() {
        std::lock_guard g(lock_);
        return bytes_;
    }

private:
    // The marker may straddle two pieces: the end of the last piece is kept
    // and looked through together with the start of the next.
    std::future<void> arm(const QString& marker) {
        std::lock_guard g(lock_);
        marker_ = marker.toStdString();
        tail_.clear();
        arrived_ = std::promise<void>();
        waiting_ = true;
        bytes_ = 0;
        return arrived_.get_future();
    }

    void take(const char* bytes, size_t length) {
        std::lock_guard g(lock_);
        if (!waiting_) {
            return;
        }
        bytes_ += length;
        const std::string_view piece(bytes, length);
        std::string seam = tail_;
        seam.append(piece.substr(0, marker_.size()));
        const bool found =
            seam.find(marker_) != std::string::npos || piece.find(marker_) != std::string_view::npos;
        tail_ = std::string(piece.substr(piece.size() > marker_.size() ? piece.size() - marker_.size() : 0));
        if (found) {
            waiting_ = false;
            arrived_.set_value();
        }
    }

    std::unique_ptr<mirel::app::PtyProcess> process_;
    bool started_ = false;
    std::mutex lock_;
    std::string marker_;
    std::string tail_;
    std::promise<void> arrived_;
    bool waiting_ = false;
    size_t bytes_ = 0;
};

FloodFigure floodBare(BareShell& shell, const char* what, const QString& command) {
    const int round = nextFloodRound();
    const auto threads0 = threadCpu();
    const auto t0 = Clock::now();
    const double process0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    if (!shell.typeAndWait(floodLine(command, round), floodMarker(round), std::chrono::minutes(5))) {
        std::printf("  %s: no end marker\n", what);
        return {};
    }
    const double elapsed = ms(Clock::now() - t0);
    const double process = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - process0;
    const double bytes = static_cast<double>(shell.bytes());
    std::printf("  %-34s %7.1f MB in %8.1f ms  %7.1f MB/s as delivered\n", what, bytes / 1e6, elapsed,
                bytes / 1e6 / (elapsed / 1000));
    std::printf("  %-34s CPU: process %.1f ms: %s\n", "", process, terminalThreadsSince(threads0).c_str());
    return {elapsed / 1000, process};
}

// From a key to its echo on the screen: the shell's line editor echoes
// every character it reads.
// Returns the p99, in ms.
double echoLatency(MirelTerminalView* view) {
    std::vector<double> samples;
    auto cursorLine = [view] {
        const QStringList lines = view->screenText().split(QLatin1Char('\n'));
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            if (it->contains(QStringLiteral(" mt>"))) {
                return *it;
            }
        }
        return QString();
    };
    for (int i = 0; i < 300; ++i) {
        if (i % 50 == 0) {
            view->send(QStringLiteral("\x15")); // Ctrl+U: an empty line again
            const auto until = Clock::now() + std::chrono::seconds(2);
            while (cursorLine().contains(QLatin1Char('x')) && Clock::now() < until) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            }
        }
        const QString before = cursorLine();
        const auto t0 = Clock::now();
        view->send(QStringLiteral("x"));
        while (cursorLine() == before && ms(Clock::now() - t0) < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        samples.push_back(ms(Clock::now() - t0));
    }
    std::printf("  keystroke echo at the prompt (%zu keys): median %.3f ms  p99 %.3f ms  max %.3f ms\n",
                samples.size(), pct(samples, 0.5), pct(samples, 0.99), pct(samples, 1.0));
    return pct(samples, 0.99);
}

// What a painted item would do per frame (one image of the whole screen)
// against the row images this view draws, for a frame in which `changed`
// rows are new.
void drawingCost(QQuickWindow* window) {
    const int rows = 50;
    const int columns = 200;
    mirel::app::TerminalRowPainter painter(12.5);
    const auto& palette = mirel::app::TerminalPalette::forAppearance(true);
    TerminalScreen screen(rows, columns);
    const std::string text = makeText(200000);
    screen.feed(text.data(), text.size());
    std::vector<mirel::app::TerminalLine> lines(rows);
    for (int r = 0; r < rows; ++r) {
        screen.line(screen.scrollbackSize() + r, lines[static_cast<size_t>(r)]);
    }
    const auto& m = painter.metrics();
    const int repeats = 40;
    auto t0 = Clock::now();
    for (int i = 0; i < repeats; ++i) {
        QImage whole(static_cast<int>(columns * m.width), static_cast<int>(rows * m.height),
                     QImage::Format_ARGB32_Premultiplied);
        QPainter p(&whole);
        for (int r = 0; r < rows; ++r) {
            p.drawImage(QPointF(0, r * m.height),
                        painter.paint(lines[static_cast<size_t>(r)], columns, {}, palette, 1));
        }
        p.end();
        delete window->createTextureFromImage(whole);
    }
    const double full = ms(Clock::now() - t0) / repeats;
    for (const int changed : {1, 5, rows}) {
        t0 = Clock::now();
        for (int i = 0; i < repeats; ++i) {
            for (int r = 0; r < changed; ++r) {
                delete window->createTextureFromImage(
                    painter.paint(lines[static_cast<size_t>(r)], columns, {}, palette, 1));
            }
        }
        std::printf("  row images, %2d of %d rows new: %6.2f ms per frame (whole-screen repaint %6.2f ms)\n",
                    changed, rows, ms(Clock::now() - t0) / repeats, full);
    }
}

} // namespace

int main(int argc, char** argv) {
    const auto app = mirel::bench::guiApp(argc, argv);
    mirel::testing::TempHome home;
    mirel::testing::writeFile(home.path() / ".zshrc", "PROMPT='%~ mt> '\n");
    mirel::app::VeveDozaFontRegistrar::registerFonts(std::make_shared<mirel::InMemoryLogSink>());

    std::printf("parser and screen (50 x 200, fed in 512 KiB pieces as the view's reader hands them on)\n");
    // As the terminal delivers it: every line feed after a carriage return.
    const std::string text = makeText(50u * 1000 * 1000);
    std::string delivered;
    delivered.reserve(text.size() * 102 / 100);
    for (const char c : text) {
        if (c == '\n') {
            delivered += '\r';
        }
        delivered += c;
    }
    const double textRate = feedThroughput("50 MB of text lines", delivered);
    std::string yes;
    for (int i = 0; i < 2000000; ++i) {
        yes += "y\r\n";
    }
    const double yesRate = feedThroughput("yes | head -n 2000000", yes);
    {
        TerminalScreen slow(50, 200);
        slow.setBulkScrolling(false);
        const auto t0 = Clock::now();
        const double cpu0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        slow.feed(delivered.data(), 5u * 1000 * 1000);
        const double elapsed = ms(Clock::now() - t0);
        const double cpu = cpuMs(CLOCK_THREAD_CPUTIME_ID) - cpu0;
        std::printf("  %-34s %7.1f MB in %8.1f ms  %7.1f MB/s  (CPU %.1f ms: %.1f MB/s)\n",
                    "the same, line by line (no bulk)", 5.0, elapsed, 5.0 / (elapsed / 1000), cpu,
                    5.0 / (cpu / 1000));
    }

    const auto file = home.path() / "big.txt";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }

    QQuickWindow window;
    window.resize(1500, 850);
    auto* view = new MirelTerminalView(window.contentItem());
    view->setSize(QSizeF(1500, 850));
    window.show();
    view->forceActiveFocus();
    FrameClock clock;
    clock.attach(&window);
    view->startProcess(mirel::app::TerminalShell::loginShell(QString::fromStdString(home.path().string())));
    if (!waitForScreen(view, QStringLiteral(" mt>"), 20000)) {
        std::printf("the shell did not start\n");
        return 1;
    }
    std::printf("view with a login shell (%d x %d cells, offscreen, software scene graph) and the bare "
                "pseudo-terminal (output read and dropped; MB as delivered, with \\r), in turns\n",
                view->columns(), view->rows());
    // The machine's speed drifts from one second to the next (other work,
    // the pseudo-terminal's own wake-ups), so one flood of each proves
    // little: the view and the bare pseudo-terminal take turns, and the
    // medians are compared. Both sides type the same line at the same login
    // shell on a grid of the same size.
    const QString homeDir = QString::fromStdString(home.path().string());
    auto bareShell = std::make_unique<BareShell>(homeDir);
    BareShell& bare = *bareShell;
    if (!bare.started()) {
        std::printf("the bare shell did not start\n");
        return 1;
    }
    const QString catCommand = QStringLiteral("cat ") + QString::fromStdString(file.string());
    const QString yesCommand = QStringLiteral("yes | head -n 2000000");
    struct Turns {
        std::vector<double> view, bare, viewCpu, bareCpu;
    };
    // The worst frame p99 of any flood through the view; a flood that did
    // not end counts as a frame that never came.
    double worstFrameP99 = 0;
    double worstFrameCpuP99 = 0;
    auto take = [&worstFrameP99, &worstFrameCpuP99](Turns& turns, FloodFigure viewed, FloodFigure alone) {
        worstFrameCpuP99 =
            std::max(worstFrameCpuP99,
                     viewed.seconds > 0 ? viewed.frameCpuP99Ms : std::numeric_limits<double>::infinity());
        worstFrameP99 = std::max(worstFrameP99, viewed.seconds > 0 ? viewed.frameP99Ms
                                                                   : std::numeric_limits<double>::infinity());
        turns.view.push_back(viewed.seconds);
        turns.viewCpu.push_back(viewed.cpuMs);
        turns.bare.push_back(alone.seconds);
        turns.bareCpu.push_back(alone.cpuMs);
    };
    Turns catTurns;
    Turns yesTurns;
    for (int i = 0; i < 5; ++i) {
        const auto viewed =
            flood(view, clock, "view: cat of a 50 MB text file", catCommand, text.size() / 1e6);
        take(catTurns, viewed, floodBare(bare, "bare: cat of a 50 MB text file", catCommand));
    }
    // A short flood whose pace swings most from round to round: more turns.
    for (int i = 0; i < 11; ++i) {
        const auto viewed = flood(view, clock, "view: yes | head -n 2000000", yesCommand, 4.0);
        take(yesTurns, viewed, floodBare(bare, "bare: yes | head -n 2000000", yesCommand));
    }
    // Ended here, so that the wait for shutdowns at the end covers its shell.
    bareShell.reset();
    view->send(QStringLiteral("clear\r"));
    waitForScreen(view, QStringLiteral(" mt>"), 5000);
    const double echoP99 = echoLatency(view);
    std::printf("drawing (one row image per line, cached while unchanged)\n");
    drawingCost(&window);
    std::printf(
        "targets: parser and screen >= 50 MB/s; frame p99 < 16 ms while flooding; echo < 10 ms; the view "
        "at least 90 %% of the bare pseudo-terminal\n");
    // A view can be no faster than the terminal hands output on. A command
    // writing to a terminal is line buffered (head writes each "y\n" with
    // its own write), so the bare pseudo-terminal's figure is the ceiling.
    // The ceiling counts in the view's own terms: the same bytes (without the
    // terminal's "\r") over the time the bare pseudo-terminal took.
    auto verdict = [](const char* what, const Turns& turns, double megabytes) {
        // A flood that did not end counts as taking forever (and its bare round as no ceiling).
        auto worst = [](std::vector<double> seconds) {
            for (double& s : seconds) {
                s = s > 0 ? s : std::numeric_limits<double>::infinity();
            }
            return seconds;
        };
        const double viewSeconds = pct(worst(turns.view), 0.5);
        const double bareSeconds = pct(worst(turns.bare), 0.5);
        const double view = megabytes / viewSeconds;
        const double ceiling = megabytes / bareSeconds;
        std::printf("  view, %s: median %.1f MB/s = %.0f %% of the bare pseudo-terminal's median %.1f MB/s "
                    "in the same %zu turns (CPU medians %.0f ms and %.0f ms)   target: >= 90 %%   %s\n",
                    what, view, ceiling > 0 ? 100 * view / ceiling : 0, ceiling, turns.view.size(),
                    pct(turns.viewCpu, 0.5), pct(turns.bareCpu, 0.5),
                    mirel::bench::verdict(ceiling > 0 && view >= 0.9 * ceiling).c_str());
        // Beside it, figures that drift between turns moves less: each
        // turn's own ratio (the two floods ran seconds apart), and the best
        // round of each side.
        std::vector<double> ratios;
        for (size_t i = 0; i < turns.view.size(); ++i) {
            ratios.push_back(turns.view[i] > 0 && turns.bare[i] > 0 ? turns.bare[i] / turns.view[i] : 0);
        }
        const auto view0 = worst(turns.view);
        const auto bare0 = worst(turns.bare);
        std::printf("    the same turn by turn: median of the turns' own ratios %.0f %%; best rounds %.0f ms "
                    "(view) and %.0f ms (bare)\n",
                    100 * pct(ratios, 0.5), 1000 * *std::min_element(view0.begin(), view0.end()),
                    1000 * *std::min_element(bare0.begin(), bare0.end()));
    };
    verdict("cat of a 50 MB text file", catTurns, text.size() / 1e6);
    verdict("yes | head -n 2000000", yesTurns, 4.0);
    std::printf(
        "  parser and screen, in the parsing thread's CPU time: %.1f MB/s (text lines), %.1f MB/s (yes)   "
        "target: >= 50 MB/s   %s\n",
        textRate, yesRate, mirel::bench::verdict(textRate >= 50 && yesRate >= 50).c_str());
    // Judged in the rendering thread's CPU time: the wall time of a frame
    // also holds the waits for a core on a busy machine.
    std::printf(
        "  frame p99 of the view while flooding, worst flood: %.2f ms CPU (%.2f ms wall)   target: < 16 ms   "
        "%s\n",
        worstFrameCpuP99, worstFrameP99, mirel::bench::verdict(worstFrameCpuP99 < 16).c_str());
    // A wall time through the shell's process: on a busy machine it holds
    // the shell's and the view's waits for a core.
    std::printf("  keystroke echo p99 at the prompt: %.2f ms (wall)   target: < 10 ms   %s\n", echoP99,
                mirel::bench::verdict(echoP99 > 0 && echoP99 < 10).c_str());
    delete view;
    mirel::app::PtyProcess::waitForShutdowns(std::chrono::seconds(5));
    return 0;
}
