#include "Terminal/PtyProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <linux/close_range.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>

#include "Seams/ChildSpawn.h"
#include "Seams/ExecVectors.h"

namespace mirel::app {

namespace {

// How long a hung-up shell and its jobs get to end before they are killed.
constexpr int hangupGraceMs = 500;
// What one read of the terminal hands on at most: big enough for a flood to
// arrive in screenfuls, which the screen takes in bulk.
constexpr size_t readBatch = 256 * 1024;
constexpr size_t floodThreshold = 4000;
// Output waiting for the parser: reading pauses above the first figure and
// goes on below the second.
constexpr size_t queueHigh = 2 * 1024 * 1024;
constexpr size_t queueLow = 512 * 1024;
// What the parser is handed at most at once when output has piled up.
constexpr size_t deliveryPiece = 1024 * 1024;
constexpr int floodWaitMs = 1;

// What the child reports through its close-on-exec pipe when it cannot
// become the requested program; nothing arrives when exec succeeds.
enum ChildStage : int { stageDirectory = 1, stageExec = 2 };
struct ChildFailure {
    int stage;
    int error;
};

std::mutex g_shutdownLock;
std::condition_variable g_shutdownDone;
int g_shutdownsRunning = 0;

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

int exitCodeOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool waitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int n = ::poll(&p, 1, timeoutMs);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n > 0;
    }
}

// The child has ended (and is a zombie until reaped) or is gone.
bool hasEnded(pid_t pid, int pidfd) {
    if (pidfd >= 0) {
        return waitReadable(pidfd, 0);
    }
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

bool waitEnded(pid_t pid, int pidfd, int timeoutMs) {
    if (pidfd >= 0) {
        return waitReadable(pidfd, timeoutMs);
    }
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (hasEnded(pid, pidfd)) {
            return true;
        }
        ::usleep(10 * 1000);
    }
    return hasEnded(pid, pidfd);
}

} // namespace

struct PtyProcess::State {
    Spec spec;
    std::mutex callbackLock; // held while a callback runs; the destructor clears them under it
    Callbacks callbacks;

    int master = -1;
    int wakeFd = -1;
    int failurePipe = -1; // read end; the child's end is close-on-exec
    int pidfd = -1;
    pid_t pid = -1;
    QString spawnError; // set when no child could be made

    std::mutex writeLock;
    QByteArray pending;

    // What the I/O thread read or saw, handed to the callbacks by a thread of
    // their own, so that reading goes on while the output is parsed. A full
    // queue pauses reading (the program then waits in its writes).
    struct Event {
        enum class Kind { output, startFailed, exited } kind;
        QByteArray bytes;
        QString reason;
        int status = 0;
    };
    std::mutex queueLock;
    std::condition_variable queueReady;
    std::deque<Event> queue;
    size_t queuedBytes = 0;
    bool readingPaused = false;
    bool deliveryStop = false;
    std::thread delivery;

    std::atomic<bool> closing{false};
    std::atomic<bool> running{false};
    bool reaped = false; // I/O thread only

    void spawn();
    void run();
    void deliver();
    void post(Event event);
    bool queueFull();
    bool pumpOutput(bool drain);
    void flushInput();
    void reap(bool report);
    void shutdown();

    ~State() {
        if (wakeFd >= 0) {
            ::close(wakeFd);
        }
    }

    template <class F> void withCallbacks(F&& f) {
        std::lock_guard g(callbackLock);
        f(callbacks);
    }
};

void PtyProcess::State::spawn() {
    // Everything the child needs is prepared before fork: between fork and
    // exec only async-signal-safe calls are made.
    const ExecVectors exec(spec.processName, spec.arguments, ExecVectors::entries(spec.environment));
    const QByteArray executable = QFile::encodeName(spec.executable);
    const QByteArray directory = QFile::encodeName(spec.currentDirectory);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        spawnError = systemReason(errno);
        return;
    }
    winsize size{};
    size.ws_row = static_cast<unsigned short>(std::clamp(spec.rows, 1, 0xffff));
    size.ws_col = static_cast<unsigned short>(std::clamp(spec.columns, 1, 0xffff));

    int masterFd = -1;
    int slaveFd = -1;
    char slaveName[128] = {};
    if (::openpty(&masterFd, &slaveFd, slaveName, nullptr, &size) != 0) {
        spawnError = systemReason(errno);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return;
    }
    ::fcntl(masterFd, F_SETFD, FD_CLOEXEC);
    ::fcntl(slaveFd, F_SETFD, FD_CLOEXEC);
    // The child opens the terminal by its name in a session of its own, so
    // that it becomes the shell's controlling terminal and its standard
    // input, output and error; nothing else of the app's descriptors reaches
    // the shell.
    ChildSpawnOptions options;
    options.path = executable;
    options.terminal = QByteArray(slaveName);
    options.directory = directory;
    pid_t child = -1;
    // A working folder that cannot be entered is told apart from a program
    // that cannot run; either is reported through the failure pipe as a
    // child's failure would be.
    const auto report = [&](int stage, int error) {
        const ChildFailure f{stage, error};
        [[maybe_unused]] auto n = ::write(pipeFds[1], &f, sizeof f);
    };
    int directoryError = 0;
    if (!directory.isEmpty()) {
        struct stat st {};
        if (::stat(directory.constData(), &st) != 0) {
            directoryError = errno;
        } else if (!S_ISDIR(st.st_mode)) {
            directoryError = ENOTDIR;
        } else if (::access(directory.constData(), X_OK) != 0) {
            directoryError = errno;
        }
    }
    if (directoryError != 0) {
        report(stageDirectory, directoryError);
    } else {
        try {
            child = spawnChild(exec, options);
        } catch (const std::system_error& e) {
            report(stageExec, e.code().value());
        }
    }
    // Only the child keeps the terminal's other side open: the terminal
    // ends when the shell and what it started let go of it.
    ::close(slaveFd);
    ::close(pipeFds[1]);
    ::fcntl(masterFd, F_SETFL, ::fcntl(masterFd, F_GETFL) | O_NONBLOCK);
    master = masterFd;
    failurePipe = pipeFds[0];
    pid = child;
    pidfd = openPidfd(child);
    if (pidfd >= 0) {
        ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    }
    running = true;
}

// Reads what there is, up to one batch (with `drain`, until nothing is
// left), and hands it on; false once the terminal has no other side left.
bool PtyProcess::State::pumpOutput(bool drain) {
    if (master < 0) {
        return false;
    }
    for (;;) {
        QByteArray batch(static_cast<qsizetype>(readBatch), Qt::Uninitialized);
        size_t total = 0;
        bool open = true;
        while (total < readBatch) {
            const ssize_t n = ::read(master, batch.data() + total, readBatch - total);
            if (n > 0) {
                total += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // EAGAIN: nothing more for now; EIO (or end of file): every holder
            // of the terminal's other side has let go.
            open = n < 0 && errno == EAGAIN;
            // The terminal hands on at most a few KiB per read. When more than
            // that came, a flood is on: wait a moment for the rest, so that it
            // arrives in large pieces (interactive echoes never wait).
            if (open && total >= floodThreshold && waitReadable(master, floodWaitMs)) {
                continue;
            }
            break;
        }
        if (total > 0) {
            batch.truncate(static_cast<qsizetype>(total));
            post({Event::Kind::output, std::move(batch), {}, 0});
        }
        if (!open || !drain || closing || total < readBatch) {
            return open;
        }
    }
}

void PtyProcess::State::post(Event event) {
    {
        std::lock_guard g(queueLock);
        queuedBytes += static_cast<size_t>(event.bytes.size());
        queue.push_back(std::move(event));
    }
    queueReady.notify_one();
}

// True (and noted, so the delivery wakes the reader) when reading should wait.
bool PtyProcess::State::queueFull() {
    std::lock_guard g(queueLock);
    readingPaused = queuedBytes >= queueHigh;
    return readingPaused;
}

void PtyProcess::State::deliver() {
    std::vector<QByteArray> more;
    for (;;) {
        Event event;
        bool wakeReader = false;
        {
            std::unique_lock g(queueLock);
            queueReady.wait(g, [this] { return !queue.empty() || deliveryStop; });
            if (deliveryStop) {
                return;
            }
            event = std::move(queue.front());
            queue.pop_front();
            queuedBytes -= static_cast<size_t>(event.bytes.size());
            // Output that piled up while the last piece was parsed goes on as
            // one piece (joined outside the lock): a flood of short writes
            // reaches the parser in the large pieces it takes fastest.
            size_t merged = static_cast<size_t>(event.bytes.size());
            while (event.kind == Event::Kind::output && !queue.empty() &&
                   queue.front().kind == Event::Kind::output &&
                   merged + static_cast<size_t>(queue.front().bytes.size()) <= deliveryPiece) {
                merged += static_cast<size_t>(queue.front().bytes.size());
                queuedBytes -= static_cast<size_t>(queue.front().bytes.size());
                more.push_back(std::move(queue.front().bytes));
                queue.pop_front();
            }
            if (readingPaused && queuedBytes < queueLow) {
                readingPaused = false;
                wakeReader = true;
            }
        }
        if (wakeReader) {
            ::eventfd_write(wakeFd, 1);
        }
        if (!more.empty()) {
            qsizetype total = event.bytes.size();
            for (const QByteArray& piece : more) {
                total += piece.size();
            }
            event.bytes.reserve(total);
            for (const QByteArray& piece : more) {
                event.bytes.append(piece);
            }
            more.clear();
        }
        withCallbacks([&](Callbacks& c) {
            switch (event.kind) {
            case Event::Kind::output:
                if (c.output) {
                    c.output(event.bytes.constData(), static_cast<size_t>(event.bytes.size()));
                }
                break;
            case Event::Kind::startFailed:
                if (c.startFailed) {
                    c.startFailed(event.reason);
                }
                break;
            case Event::Kind::exited:
                if (c.exited) {
                    c.exited(event.status);
                }
                break;
            }
        });
    }
}

void PtyProcess::State::flushInput() {
    std::lock_guard g(writeLock);
    while (!pending.isEmpty()) {
        const ssize_t n = ::write(master, pending.constData(), static_cast<size_t>(pending.size()));
        if (n > 0) {
            pending.remove(0, static_cast<qsizetype>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            pending.clear(); // the terminal is gone
        }
        return;
    }
}

void PtyProcess::State::reap(bool report) {
    if (reaped || pid <= 0) {
        return;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    reaped = true;
    running = false;
    if (report) {
        post({Event::Kind::exited, {}, {}, exitCodeOf(status)}); // after the output read before it
    }
}

void PtyProcess::State::run() {
    auto waitForClosing = [this] {
        while (!closing) {
            waitReadable(wakeFd, -1);
            eventfd_t ignored;
            ::eventfd_read(wakeFd, &ignored);
        }
    };

    // Named so that a profile or /proc tells the terminal's threads apart.
    ::pthread_setname_np(::pthread_self(), "pty-io");
    delivery = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "pty-output");
        deliver();
    });
    if (!spawnError.isEmpty()) {
        post({Event::Kind::startFailed, {}, spawnError, 0});
        waitForClosing();
        shutdown();
        return;
    }

    // Blocks until the child has exec'd (the pipe closes) or reports why not.
    ChildFailure failure{};
    ssize_t got = 0;
    do {
        got = ::read(failurePipe, &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    ::close(failurePipe);
    failurePipe = -1;
    if (got == static_cast<ssize_t>(sizeof failure)) {
        reap(false);
        const QString what = failure.stage == stageDirectory ? QDir::toNativeSeparators(spec.currentDirectory)
                                                             : spec.executable;
        post({Event::Kind::startFailed, {}, what + QStringLiteral(": ") + systemReason(failure.error), 0});
        waitForClosing();
        shutdown();
        return;
    }

    bool masterOpen = true;
    while (!closing) {
        bool wantWrite = false;
        {
            std::lock_guard g(writeLock);
            wantWrite = !pending.isEmpty();
        }
        pollfd fds[3];
        nfds_t count = 0;
        fds[count++] = {wakeFd, POLLIN, 0};
        const nfds_t masterIndex = count;
        if (masterOpen) {
            const short wantRead = queueFull() ? 0 : POLLIN;
            fds[count++] = {master, static_cast<short>(wantRead | (wantWrite ? POLLOUT : 0)), 0};
        }
        const nfds_t pidIndex = count;
        const bool watchPid = !reaped && pidfd >= 0;
        if (watchPid) {
            fds[count++] = {pidfd, POLLIN, 0};
        }
        // Without a pidfd the exit is noticed by looking now and then.
        const int timeout = (!reaped && pidfd < 0) ? 50 : -1;
        const int n = ::poll(fds, count, timeout);
        if (n < 0 && errno != EINTR) {
            break;
        }
        if (closing) {
            break;
        }
        if (fds[0].revents & POLLIN) {
            eventfd_t ignored;
            ::eventfd_read(wakeFd, &ignored);
        }
        if (masterOpen) {
            const short r = fds[masterIndex].revents;
            if (r & POLLOUT) {
                flushInput();
            }
            if (r & POLLIN) {
                masterOpen = pumpOutput(false);
            } else if (r & (POLLHUP | POLLERR)) {
                pumpOutput(true);
                masterOpen = false;
            }
        }
        const bool ended =
            watchPid ? (fds[pidIndex].revents & POLLIN) != 0 : (!reaped && hasEnded(pid, pidfd));
        if (ended) {
            // Show what the shell wrote last before saying it has gone.
            if (masterOpen) {
                masterOpen = pumpOutput(true);
            }
            reap(true);
        }
    }
    waitForClosing();
    shutdown();
}

void PtyProcess::State::shutdown() {
    {
        std::lock_guard g(queueLock);
        deliveryStop = true;
        queue.clear();
    }
    queueReady.notify_all();
    if (delivery.joinable()) {
        delivery.join();
    }
    // While the child is unreaped its pid cannot be reused, so its number
    // still names its session alone.
    const bool sessionIsOurs = pid > 0 && !reaped;
    if (sessionIsOurs && !hasEnded(pid, pidfd)) {
        const pid_t foreground = master >= 0 ? ::tcgetpgrp(master) : -1;
        for (const pid_t group : {pid, foreground}) {
            if (group > 0) {
                ::kill(-group, SIGHUP);
                ::kill(-group, SIGCONT);
            }
        }
    }
    if (master >= 0) {
        ::close(master); // hangs the terminal up
        master = -1;
    }
    if (sessionIsOurs) {
        waitEnded(pid, pidfd, hangupGraceMs);
        auto others = [this] {
            auto members = sessionMembers(pid);
            std::erase(members, pid);
            return members;
        };
        auto left = others();
        for (const pid_t p : left) {
            ::kill(p, SIGHUP);
            ::kill(p, SIGCONT);
        }
        // The grace period runs by the clock: a look at the session scans
        // /proc, which on a loaded machine takes long enough that counting
        // only the pauses between looks stretched it many times over.
        const auto graceEnds = std::chrono::steady_clock::now() + std::chrono::milliseconds(hangupGraceMs);
        while (!left.empty() && std::chrono::steady_clock::now() < graceEnds) {
            ::usleep(10 * 1000);
            left = others();
        }
        for (const pid_t p : left) {
            ::kill(p, SIGKILL);
        }
        if (!hasEnded(pid, pidfd)) {
            ::kill(pid, SIGKILL);
        }
        reap(false);
    }
    if (pidfd >= 0) {
        ::close(pidfd);
        pidfd = -1;
    }
    if (failurePipe >= 0) {
        ::close(failurePipe);
        failurePipe = -1;
    }
    // The wake descriptor stays open until the state goes: the destructor
    // that started this shutdown may still be about to write to it, and a
    // number closed here could meanwhile name another thread's new file.
    std::lock_guard g(g_shutdownLock);
    --g_shutdownsRunning;
    g_shutdownDone.notify_all();
}

PtyProcess::PtyProcess(Spec spec, Callbacks callbacks) : state_(std::make_shared<State>()) {
    state_->spec = std::move(spec);
    state_->callbacks = std::move(callbacks);
    state_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    state_->spawn();
    std::thread([state = state_] { state->run(); }).detach();
}

PtyProcess::~PtyProcess() {
    {
        std::lock_guard g(state_->callbackLock);
        state_->callbacks = {};
    }
    {
        std::lock_guard g(g_shutdownLock);
        ++g_shutdownsRunning;
    }
    state_->closing = true;
    ::eventfd_write(state_->wakeFd, 1);
}

void PtyProcess::write(const QByteArray& bytes) {
    if (bytes.isEmpty() || state_->master < 0) {
        return;
    }
    {
        std::lock_guard g(state_->writeLock);
        state_->pending.append(bytes);
    }
    ::eventfd_write(state_->wakeFd, 1);
}

void PtyProcess::resize(int rows, int columns) {
    if (state_->master < 0) {
        return;
    }
    winsize size{};
    size.ws_row = static_cast<unsigned short>(std::clamp(rows, 1, 0xffff));
    size.ws_col = static_cast<unsigned short>(std::clamp(columns, 1, 0xffff));
    ::ioctl(state_->master, TIOCSWINSZ, &size);
}

std::optional<pid_t> PtyProcess::pid() const {
    if (state_->pid > 0) {
        return state_->pid;
    }
    return std::nullopt;
}

bool PtyProcess::isRunning() const {
    return state_->running;
}

bool PtyProcess::waitForShutdowns(std::chrono::milliseconds timeout) {
    std::unique_lock g(g_shutdownLock);
    return g_shutdownDone.wait_for(g, timeout, [] { return g_shutdownsRunning == 0; });
}

std::vector<pid_t> PtyProcess::sessionMembers(pid_t sid) {
    // Plain system calls: this runs on shutdown threads, which may still be
    // at work while the application quits.
    std::vector<pid_t> out;
    DIR* proc = ::opendir("/proc");
    if (!proc) {
        return out;
    }
    char path[64];
    char text[1024];
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long p = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || p <= 0) {
            continue;
        }
        std::snprintf(path, sizeof path, "/proc/%ld/stat", p);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        ssize_t n = 0;
        do {
            n = ::read(fd, text, sizeof text - 1);
        } while (n < 0 && errno == EINTR);
        ::close(fd);
        if (n <= 0) {
            continue;
        }
        text[n] = '\0';
        // "pid (comm) state ppid pgrp session ..."; comm may hold anything,
        // so the fields are read after its last ')'.
        const char* close = std::strrchr(text, ')');
        if (!close) {
            continue;
        }
        char state = 0;
        long ppid = 0;
        long pgrp = 0;
        long session = 0;
        if (std::sscanf(close + 1, " %c %ld %ld %ld", &state, &ppid, &pgrp, &session) != 4 || state == 'Z' ||
            state == 'X') {
            continue;
        }
        if (session == sid) {
            out.push_back(static_cast<pid_t>(p));
        }
    }
    ::closedir(proc);
    return out;
}

} // namespace mirel::app
