// Start-up of the Mirel application: from the spawn of the process to the
// first frame of its main window, offscreen and under Xvfb, and its resident
// memory right after that frame; also whether QtWebEngine is mapped into the
// process or a terminal (a pseudo-terminal or a child process) exists by
// then: neither may come before a view needs it.
//
// Each run starts Mirel with no engine autoconnect and MIREL_FIRST_FRAME_FILE
// set; the app writes the monotonic time of its first swapped frame there.
// "1st" rows start every run in a new HOME (nothing cached yet, as on the
// very first start); the others reuse one HOME, as every later start does.
// Where there is no GPU (no DRM render node, as under Xvfb) the app draws with
// Qt Quick's software renderer and leaves X11's OpenGL integration unloaded;
// "Xvfb + GLX" loads that integration again (Mesa's software rasteriser), as
// the app did before, to show what it costs. "CJK MB" is what the Chinese
// font collections keep resident: the first frame draws Chinese text in
// regular and bold, so both are read for it. "settled" is the resident
// memory half a second after the first frame, once the work the app leaves
// for after it has run; the memory target judges the larger of the two.
// Usage: bench_proc_app_first_frame [runs=15] [app=this build's Mirel]
#include <time.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "EngineTurns.h"
#include "TempDir.h"

#include "BenchFigures.h"

using mirel::bench::percentile;

namespace {

using mirel::testing::ChildProcess;
using mirel::testing::TempDir;

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

struct Run {
    double firstFrameMs = 0;
    // CPU time used by then, all threads and the main thread's.
    double processCpuMs = 0;
    double mainThreadCpuMs = 0;
    double rssMb = 0;
    // Resident memory once the app has settled after its first frame (work
    // it leaves for after that frame counts too).
    double settledRssMb = 0;
    // Of that, what the software OpenGL stack (Mesa's llvmpipe, used where
    // there is no GPU, as under Xvfb) keeps resident.
    double softwareGlMb = 0;
    double cjkFontMb = 0;
    bool webEngine = false;
    bool terminal = false;
};

double rssMbOf(pid_t pid) {
    return static_cast<double>(mirel::testing::processMemory(pid, "VmRSS")) / (1024.0 * 1024.0);
}

// Resident pages of the mappings whose line in smaps passes `counts`.
template <typename Counts> double residentMbOf(pid_t pid, Counts counts) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::string line;
    bool inGl = false;
    double kb = 0;
    while (std::getline(smaps, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17) {
            inGl = counts(line);
        } else if (inGl && line.rfind("Rss:", 0) == 0) {
            std::istringstream in(line.substr(4));
            double v = 0;
            in >> v;
            kb += v;
        }
    }
    return kb / 1024.0;
}

double softwareGlMbOf(pid_t pid) {
    return residentMbOf(pid, [](const std::string& line) {
        return line.find("libLLVM") != std::string::npos || line.find("/dri/") != std::string::npos;
    });
}

double cjkFontMbOf(pid_t pid) {
    return residentMbOf(pid, [](const std::string& line) { return line.find("CJK") != std::string::npos; });
}

// A pseudo-terminal open in the process, or any child process of it.
bool hasTerminal(pid_t pid) {
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(fdDir, ec)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
        if (target == "/dev/ptmx" || target.rfind("/dev/pts/", 0) == 0) {
            return true;
        }
    }
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::string child;
    return static_cast<bool>(children >> child);
}

bool mapsHold(pid_t pid, const std::string& needle) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(needle) != std::string::npos) {
            return true;
        }
    }
    return false;
}

struct Mark {
    long long monotonicNs = 0;
    long long processCpuNs = 0;
    long long mainThreadCpuNs = 0;
};

// The app's first-frame file, once all of it is there. An earlier build
// (set beside this one on the command line) writes the wall time alone: its
// file is whole once it reads the same a moment later, and its CPU figures
// print as 0.
std::optional<Mark> readMark(const std::string& path) {
    auto read = [&path] {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string text = read();
    std::istringstream in(text);
    std::string line;
    Mark mark;
    int found = 0;
    for (const auto& [key, into] : {std::pair<std::string, long long*>{"monotonic_ns=", &mark.monotonicNs},
                                    {"process_cpu_ns=", &mark.processCpuNs},
                                    {"main_thread_cpu_ns=", &mark.mainThreadCpuNs}}) {
        if (std::getline(in, line) && line.rfind(key, 0) == 0 && in) {
            *into = std::atoll(line.c_str() + key.size());
            ++found;
        }
    }
    if (found == 3) {
        return mark;
    }
    if (found == 1 && text.back() == '\n') {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (read() == text) {
            return mark;
        }
    }
    return std::nullopt;
}

// How long after its first frame the app's memory is read again.
constexpr auto kSettle = std::chrono::milliseconds(500);

// The app measured: the build's, or one named on the command line (to set
// an earlier build beside it).
std::string g_appPath = MIREL_APP_BUILD_PATH;

std::optional<Run> runOnce(const std::map<std::string, std::optional<std::string>>& platformEnv,
                           const TempDir* keptHome) {
    std::optional<TempDir> fresh;
    if (!keptHome) {
        fresh.emplace("ma");
        keptHome = &*fresh;
    }
    const std::string h = keptHome->path().string();
    const std::string mark = h + "/first-frame";
    ::unlink(mark.c_str());
    ChildProcess::Options options;
    options.argv = {g_appPath};
    options.workingDirectory = h;
    options.env = platformEnv;
    options.env["HOME"] = h;
    options.env["XDG_CONFIG_HOME"] = h + "/.config";
    options.env["XDG_DATA_HOME"] = h + "/.local/share";
    options.env["XDG_STATE_HOME"] = h + "/.local/state";
    options.env["XDG_CACHE_HOME"] = h + "/.cache";
    options.env["MIREL_DISABLE_AUTOCONNECT"] = "1";
    options.env["MIREL_FIRST_FRAME_FILE"] = mark;
    const long long t0 = monotonicNs();
    ChildProcess app(options);
    std::optional<Mark> frame;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(frame = readMark(mark)) && std::chrono::steady_clock::now() < deadline && app.running()) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (!frame) {
        std::fprintf(stderr, "no first frame: %s\n", app.stderrText().c_str());
        return std::nullopt;
    }
    Run run;
    run.firstFrameMs = static_cast<double>(frame->monotonicNs - t0) / 1e6;
    run.processCpuMs = static_cast<double>(frame->processCpuNs) / 1e6;
    run.mainThreadCpuMs = static_cast<double>(frame->mainThreadCpuNs) / 1e6;
    run.rssMb = rssMbOf(app.pid());
    run.softwareGlMb = softwareGlMbOf(app.pid());
    run.cjkFontMb = cjkFontMbOf(app.pid());
    run.webEngine = mapsHold(app.pid(), "libQt6WebEngine");
    run.terminal = hasTerminal(app.pid());
    std::this_thread::sleep_for(kSettle);
    run.settledRssMb = rssMbOf(app.pid());
    run.webEngine = run.webEngine || mapsHold(app.pid(), "libQt6WebEngine");
    run.terminal = run.terminal || hasTerminal(app.pid());
    app.kill();
    return run;
}

// The figures of one row, for the verdict.
struct Row {
    size_t runs = 0;
    double frameMs = 0;
    double rssMb = 0;
    double settledRssMb = 0;
    bool webEngine = false;
    bool terminal = false;
};

Row measure(const std::string& name, const std::map<std::string, std::optional<std::string>>& env, int runs,
            bool keepHome) {
    std::optional<TempDir> home;
    if (keepHome) {
        home.emplace("ma");
    }
    const TempDir* kept = home ? &*home : nullptr;
    std::vector<double> frames, processCpu, mainCpu, rss, settled, softwareGl, cjk;
    bool webEngine = false, terminal = false;
    (void)runOnce(env, kept); // warm the page cache (and the kept HOME)
    for (int i = 0; i < runs; ++i) {
        if (auto r = runOnce(env, kept)) {
            frames.push_back(r->firstFrameMs);
            processCpu.push_back(r->processCpuMs);
            mainCpu.push_back(r->mainThreadCpuMs);
            rss.push_back(r->rssMb);
            settled.push_back(r->settledRssMb);
            softwareGl.push_back(r->softwareGlMb);
            cjk.push_back(r->cjkFontMb);
            webEngine = webEngine || r->webEngine;
            terminal = terminal || r->terminal;
        }
    }
    std::printf("%-14s %5zu %10.1f %8.1f %8.1f %8.1f %8.1f %8.1f %10.1f %7.1f %10s %8s\n", name.c_str(),
                frames.size(), percentile(frames, 0.5), percentile(frames, 0.95), percentile(mainCpu, 0.5),
                percentile(processCpu, 0.5), percentile(rss, 0.5), percentile(settled, 0.5),
                percentile(softwareGl, 0.5), percentile(cjk, 0.5), webEngine ? "loaded" : "no",
                terminal ? "yes" : "no");
    return {frames.size(), percentile(frames, 0.5), percentile(rss, 0.5), percentile(settled, 0.5), webEngine,
            terminal};
}

// A private Xvfb server for the runs; none when Xvfb is missing.
std::optional<std::pair<std::string, std::unique_ptr<ChildProcess>>> startXvfb() {
    for (int n = 90; n < 140; ++n) {
        if (::access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0) {
            continue;
        }
        const std::string display = ":" + std::to_string(n);
        ChildProcess::Options options;
        options.argv = {"/usr/bin/Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"};
        if (::access(options.argv[0].c_str(), X_OK) != 0) {
            return std::nullopt;
        }
        auto server = std::make_unique<ChildProcess>(options);
        if (mirel::testing::waitForPath("/tmp/.X11-unix/X" + std::to_string(n), std::chrono::seconds(5))) {
            return std::make_pair(display, std::move(server));
        }
    }
    return std::nullopt;
}

// A session bus of the benchmark's own for the app's runs, ended with the
// benchmark: an app started without one may have one launched for it that
// outlives it (one more daemon per run). Where no dbus-daemon is installed
// the runs are given an address where nothing listens, so none is launched.
struct PrivateBus {
    TempDir dir{"mbus"};
    std::unique_ptr<ChildProcess> daemon;
    std::string address;

    PrivateBus() {
        const std::string socket = (dir / "bus").string();
        address = "unix:path=" + socket;
        if (::access("/usr/bin/dbus-daemon", X_OK) != 0) {
            return;
        }
        ChildProcess::Options options;
        options.argv = {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nosyslog",
                        "--address=" + address};
        daemon = std::make_unique<ChildProcess>(options);
        if (!mirel::testing::waitForPath(socket, std::chrono::seconds(5))) {
            std::fprintf(stderr, "the private session bus did not start: %s\n", daemon->stderrText().c_str());
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    if (argc > 2) {
        g_appPath = argv[2];
    }
    std::printf("%-14s %5s %10s %8s %8s %8s %8s %8s %10s %7s %10s %8s\n", "platform", "runs", "median ms",
                "p95 ms", "main CPU", "all CPU", "RSS MB", "settled", "of it swGL", "CJK MB", "WebEngine",
                "terminal");
    const PrivateBus bus;
    const std::map<std::string, std::optional<std::string>> offscreen = {
        {"QT_QPA_PLATFORM", "offscreen"},
        {"DISPLAY", std::nullopt},
        {"DBUS_SESSION_BUS_ADDRESS", bus.address}};
    std::vector<Row> rows;
    rows.push_back(measure("offscreen", offscreen, runs, true));
    rows.push_back(measure("offscreen 1st", offscreen, runs, false));
    // The row the targets judge: a new HOME under Xvfb (the offscreen one
    // where there is no Xvfb).
    Row judged = rows.back();
    const char* judgedName = "offscreen 1st";
    if (auto xvfb = startXvfb()) {
        const std::map<std::string, std::optional<std::string>> x11 = {
            {"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", xvfb->first}, {"DBUS_SESSION_BUS_ADDRESS", bus.address}};
        rows.push_back(measure("Xvfb", x11, runs, true));
        rows.push_back(measure("Xvfb 1st", x11, runs, false));
        judged = rows.back();
        judgedName = "Xvfb 1st";
        // The same software renderer with X11's OpenGL integration (and so
        // Mesa's software rasteriser) loaded, as before it was left out.
        auto glx = x11;
        glx["QT_QUICK_BACKEND"] = "software";
        glx["QT_XCB_GL_INTEGRATION"] = "xcb_glx";
        // For comparison only: not judged.
        measure("Xvfb + GLX", glx, runs, true);
    } else {
        std::printf("Xvfb not found: no X11 row\n");
    }
    std::printf("targets: first frame < 400 ms, RSS < 150 MB (Xvfb 1st), no WebEngine mapped, no terminal\n");
    const bool nothingEarly = std::all_of(
        rows.begin(), rows.end(), [](const Row& r) { return r.runs > 0 && !r.webEngine && !r.terminal; });
    const double rssMb = std::max(judged.rssMb, judged.settledRssMb);
    std::printf(
        "  %s: first frame median %.1f ms (< 400): %s; RSS %.1f MB at the first frame, %.1f MB %lld ms "
        "later (< 150): %s\n",
        judgedName, judged.frameMs, judged.runs > 0 && judged.frameMs < 400 ? "met" : "NOT MET", judged.rssMb,
        judged.settledRssMb, static_cast<long long>(kSettle.count()),
        judged.runs > 0 && rssMb < 150 ? "met" : "NOT MET");
    std::printf("  every row started, with no WebEngine mapped and no terminal by then: %s\n",
                nothingEarly ? "met" : "NOT MET");
    std::printf("  all targets: %s\n",
                mirel::bench::verdict(nothingEarly && judged.runs > 0 && judged.frameMs < 400 && rssMb < 150)
                    .c_str());
    std::printf("reference, same machine before the OpenGL integration was left out (load 40): Xvfb 792 ms, "
                "Xvfb 1st 744 ms, 150 MB of which 49.5 MB swGL; offscreen 389 ms, 90 MB\n");
    std::printf(
        "reference, same machine in turns before the views not in sight were read by name on first "
        "showing (load 23-29): Xvfb 1st 584-652 ms, main CPU 292-309, all CPU 441-452, 95.7 MB; after: "
        "522-573 ms, 269-286, 379-397, 94.8 MB\n");
    std::printf("main CPU / all CPU: median CPU ms of the main thread / of all threads by the first frame "
                "(what a loaded machine stretches least)\n");
    std::printf("swGL: resident pages of the software OpenGL stack (libLLVM, Mesa's dri driver) where no GPU "
                "is present\n");
    return 0;
}
