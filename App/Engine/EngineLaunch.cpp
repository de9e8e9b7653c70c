#include "Engine/EngineLaunch.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <random>
#include <sys/inotify.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include "Logging/ComponentLogger.h"
#include "Protocol/MirelErrorCode.h"
#include "Runtime/NodeExecutableResolver.h"
#include "Seams/AtomicFile.h"
#include "Seams/ChildSpawn.h"
#include "Seams/ExecVectors.h"
#include "Transport/MirelRpcClient.h"
#include "Transport/UnixSocket.h"

namespace mirel::app {

EngineLaunchError::EngineLaunchError(Kind kind)
    : std::runtime_error("引擎切换超时（8 秒），已强制结束卡死进程"), kind_(kind) {}

EngineLaunchError::EngineLaunchError(Kind kind, const QString& reason)
    : std::runtime_error(reason.toStdString()), kind_(kind) {}

QString EngineLaunchError::description() const {
    return QString::fromUtf8(what());
}

namespace EngineLaunch {

namespace {

// One started child. A waiter thread reaps it the moment it exits, so no
// child is ever left a zombie and an exit on its own is noticed.
struct Child {
    pid_t pid = -1;
    // Readable the moment the child has exited: a stop waits on it
    // directly. -1 without one.
    int pidfd = -1;
    std::mutex m;
    std::condition_variable cv;
    bool exited = false;
    int status = 0;
    // Handed to the engine at start; presented from this process on a
    // connection, it proves the connection is the app that started it.
    // Kept in memory only, and wiped once the child is forgotten.
    std::string launchToken;

    bool running() {
        std::lock_guard g(m);
        return !exited;
    }
    // True when it exited within `timeout` and is reaped. The wait ends on
    // the process descriptor, which wakes this thread together with the
    // waiter thread, not after it; the reap is then a moment away.
    bool waitExit(std::chrono::milliseconds timeout) {
        if (pidfd >= 0) {
            const auto deadline = std::chrono::steady_clock::now() + timeout;
            for (;;) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                pollfd p{pidfd, POLLIN, 0};
                const int r = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
                if (r > 0) {
                    std::unique_lock g(m);
                    return cv.wait_for(g, std::chrono::seconds(30), [&] { return exited; });
                }
                if (r == 0) {
                    return false;
                }
                if (errno != EINTR) {
                    break;
                }
            }
        }
        std::unique_lock g(m);
        return cv.wait_for(g, timeout, [&] { return exited; });
    }
    ~Child() {
        if (pidfd >= 0) {
            ::close(pidfd);
        }
        if (!launchToken.empty()) {
            ::explicit_bzero(launchToken.data(), launchToken.size());
        }
    }
};

struct LaunchSpec {
    QString executable;
    std::vector<QString> arguments;
    // This project's own engine program (either kind): it takes the
    // launcher's own arguments and serves a whole handshake on one
    // connection. Any other engine gets neither: it sees the arguments its
    // script was given, and one request per connection.
    bool ours = true;
};

std::mutex g_serial; // one launch at a time
std::mutex g_stateLock;
std::shared_ptr<Child> g_child;
// The child of the launch under way, if any: a quit ends it rather than wait
// for its handshake to give up.
std::weak_ptr<Child> g_launching;
std::optional<QString> g_socket;
Timings g_timings;
std::function<void()> g_exitObserver;
std::optional<LaunchPhases> g_lastPhases;

// The overall limit passed while waiting for the socket.
struct LaunchTimedOut {};

Timings timings() {
    std::lock_guard g(g_stateLock);
    return g_timings;
}

void removeSocketFile(const QString& path) {
    ::unlink(QFile::encodeName(path).constData());
}

void terminateForcefully(const std::shared_ptr<Child>& child) {
    if (!child || !child->running()) {
        return;
    }
    const Timings t = timings();
    // The child leads its own process group: signal the group so helpers it
    // started go with it.
    ::kill(-child->pid, SIGTERM);
    ::kill(child->pid, SIGTERM);
    if (child->waitExit(t.termGrace)) {
        return;
    }
    ::kill(-child->pid, SIGKILL);
    ::kill(child->pid, SIGKILL);
    child->waitExit(std::chrono::seconds(30));
}

void stopLocked(std::unique_lock<std::mutex>& lock) {
    auto child = std::move(g_child);
    auto socket = std::move(g_socket);
    g_child.reset();
    g_socket.reset();
    lock.unlock();
    terminateForcefully(child);
    if (socket) {
        removeSocketFile(*socket);
    }
}

QString runtimeResourceDir() {
    QString base;
    if (QCoreApplication::instance()) {
        base = QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/mirel/runtime");
    } else {
        base = QStringLiteral(MIREL_INSTALL_PREFIX) + QStringLiteral("/lib/mirel/runtime");
    }
    return QDir::cleanPath(base);
}

bool isFile(const QString& path) {
    struct stat st {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The engine executable: MIREL_SERVER_PATH, the installed one, the
// development build; the first that can be run.
std::optional<QString> serverExecutable(const QProcessEnvironment& env, const QString& res) {
    std::vector<QString> candidates = {env.value(QStringLiteral("MIREL_SERVER_PATH")),
                                       res + QStringLiteral("/bin/mirel-server")};
#ifdef MIREL_DEVELOPMENT_BUILD
    candidates.push_back(QStringLiteral(MIREL_SERVER_BUILD_PATH));
#endif
    for (const QString& c : candidates) {
        if (NodeExecutableResolver::isExecutableFile(c)) {
            return QFileInfo(c).absoluteFilePath();
        }
    }
    return std::nullopt;
}

LaunchSpec resolve(EngineKind kind, const std::shared_ptr<LogSink>& logger) {
    const auto env = QProcessEnvironment::systemEnvironment();
    const QString res = runtimeResourceDir();
    if (kind == EngineKind::mirelServer) {
        if (auto server = serverExecutable(env, res)) {
            return {*server, {}};
        }
        throw MirelError(MirelErrorCode::runtimeCrashed, "no mirel-server executable found");
    }
    std::vector<QString> scripts = {env.value(QStringLiteral("MIREL_NODE_SERVER_PATH")),
                                    res + QStringLiteral("/src/cli.mjs"), res + QStringLiteral("/cli.mjs")};
#ifdef MIREL_DEVELOPMENT_BUILD
    scripts.push_back(QStringLiteral(MIREL_SOURCE_DIR) +
                      QStringLiteral("/packages/mirel-runtime/src/cli.mjs"));
#endif
    for (const QString& s : scripts) {
        if (isFile(s)) {
            auto node = NodeExecutableResolver::resolve(
                QFileInfo(s).absoluteFilePath(), res + QStringLiteral("/bin/node"),
                NodeExecutableResolver::processEnvironment(), QDir::homePath(),
                NodeExecutableResolver::isExecutableFile, logger);
            return {node.executable, node.arguments, false};
        }
    }
    // The outside runtime is not shipped here: the engine executable serves
    // the kind itself.
    if (auto server = serverExecutable(env, res)) {
        ComponentLogger(logger, QStringLiteral("runtime.launch"))
            .info(QStringLiteral("qex_base.stand_in"), {{QStringLiteral("engineKind"), rawValue(kind)}});
        return {*server, {QStringLiteral("--qex-base")}};
    }
    throw MirelError(MirelErrorCode::runtimeCrashed,
                     "no qex-base script and no mirel-server executable found");
}

// Runs `work` on one thread that lives as long as the process and waits for
// it. The engine asks for a signal when its parent goes, and Linux sends that
// signal when the thread that started it ends: started from a worker of a
// pool, the engine would end with that worker.
void onSpawnerThread(const std::function<void()>& work) {
    // Never destroyed: the thread still waits on them while the process
    // ends, and a condition variable must not go while someone waits on it.
    struct Queue {
        std::mutex lock;
        std::condition_variable cv;
        std::deque<std::function<void()>*> jobs;
    };
    static Queue* const q = [] {
        auto* made = new Queue;
        std::thread([made] {
            for (;;) {
                std::function<void()>* next = nullptr;
                {
                    std::unique_lock g(made->lock);
                    made->cv.wait(g, [made] { return !made->jobs.empty(); });
                    next = made->jobs.front();
                    made->jobs.pop_front();
                }
                (*next)();
            }
        }).detach();
        return made;
    }();
    std::mutex doneLock;
    std::condition_variable doneCv;
    bool done = false;
    std::function<void()> job = [&] {
        work();
        std::lock_guard g(doneLock);
        done = true;
        doneCv.notify_all();
    };
    {
        std::lock_guard g(q->lock);
        q->jobs.push_back(&job);
    }
    q->cv.notify_all();
    std::unique_lock g(doneLock);
    doneCv.wait(g, [&] { return done; });
}

// 32 random bytes from the system's source, as 64 hex digits.
std::string makeLaunchToken() {
    unsigned char bytes[32];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(std::string("cannot start engine: ") + std::strerror(errno));
        }
        got += static_cast<size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string token;
    token.reserve(2 * sizeof bytes);
    for (unsigned char b : bytes) {
        token.push_back(digits[b >> 4]);
        token.push_back(digits[b & 0xf]);
    }
    return token;
}

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

std::shared_ptr<Child> spawn(const LaunchSpec& spec, const std::map<std::string, std::string>& extraEnv,
                             const QString& stdioLogPath) {
    // The child learns who started it (it ends with that process) and reads
    // its launch token from descriptor 3: the token is in no environment a
    // tool could inherit, on no command line and in no file.
    // Only our own program is told these; another engine would take them
    // for arguments of its own.
    std::vector<QString> arguments = spec.arguments;
    if (spec.ours) {
        arguments.push_back(QStringLiteral("--parent-pid"));
        arguments.push_back(QString::number(::getpid()));
        arguments.push_back(QStringLiteral("--launch-token-fd"));
        arguments.push_back(QStringLiteral("3"));
    }
    const ExecVectors exec(spec.executable, arguments, ExecVectors::currentEnvironment(extraEnv));
    std::string token = spec.ours ? makeLaunchToken() : std::string();

    Fd logFd{
        ::open(QFile::encodeName(stdioLogPath).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)};
    if (logFd.fd < 0) {
        throw std::runtime_error("cannot open " + stdioLogPath.toStdString() + ": " + std::strerror(errno));
    }
    Fd nullFd{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
    int tokenPipe[2];
    if (nullFd.fd < 0 || ::pipe2(tokenPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("cannot start engine: ") + std::strerror(errno));
    }
    Fd tokenRead{tokenPipe[0]};
    if (spec.ours) {
        // The whole line fits the pipe's buffer: written before the child
        // exists, and the end of the pipe follows it.
        Fd tokenWrite{tokenPipe[1]};
        std::string line = token + "\n";
        const bool written =
            ::write(tokenWrite.fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        const int err = errno;
        ::explicit_bzero(line.data(), line.size());
        if (!written) {
            throw std::runtime_error(std::string("cannot start engine: ") + std::strerror(err));
        }
    }

    ChildSpawnOptions options;
    options.path = QFile::encodeName(spec.executable);
    options.descriptors = {{0, nullFd.fd}, {1, logFd.fd}, {2, logFd.fd}};
    if (spec.ours) {
        options.descriptors.push_back({3, tokenRead.fd});
    }
    // The child leads its own process group, so that a stop reaches the
    // helpers it started too.
    options.group = ChildSpawnOptions::Group::ownGroup;
    pid_t pid = -1;
    int spawnError = 0;
    onSpawnerThread([&] {
        try {
            pid = spawnChild(exec, options);
        } catch (const std::system_error& e) {
            spawnError = e.code().value();
        }
    });
    if (spawnError != 0) {
        throw std::runtime_error(std::string("cannot start engine: ") + std::strerror(spawnError));
    }

    auto child = std::make_shared<Child>();
    child->pid = pid;
    // Opened before the waiter thread exists, so the number is still this
    // child's (it cannot have been reaped and reused).
    child->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    child->launchToken = std::move(token);
    std::thread([child] {
        int status = 0;
        while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
        }
        {
            std::lock_guard g(child->m);
            child->exited = true;
            child->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        child->cv.notify_all();
        // A registered child that leaves on its own takes its socket with it,
        // and whoever watches is told.
        std::optional<QString> socket;
        std::function<void()> observer;
        bool wasCurrent = false;
        {
            std::lock_guard g(g_stateLock);
            if (g_child == child) {
                wasCurrent = true;
                g_child.reset();
                socket = std::move(g_socket);
                g_socket.reset();
                observer = g_exitObserver;
            }
        }
        if (socket) {
            removeSocketFile(*socket);
        }
        if (wasCurrent && observer) {
            observer();
        }
    }).detach();
    return child;
}

// A connection to `path`, or -1 with errno set (ECONNREFUSED while the file
// is there before anyone listens on it). The connect itself never waits: a
// listener whose queue is full refuses it (EAGAIN) rather than holding the
// launch past its limit. The connection returned blocks as usual.
int connectTo(const QByteArray& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (static_cast<size_t>(path.size()) + 1 > sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    const int flags = rc == 0 ? ::fcntl(fd, F_GETFL) : -1;
    if (rc != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// The inotify instance the launcher waits on for socket files, open for the
// life of the process. Closing an inotify descriptor waits until the kernel
// has retired its watches, a grace period that took 5-20 ms here: paid on
// every launch, it was most of the wait for the socket. Watches move from
// folder to folder instead (removing one does not wait).
class SocketFolderWatch {
public:
    // The descriptor, watching `dir` for new entries and emptied of events
    // from before; -1 when the system gives no inotify (the caller then
    // polls). Used by one launch at a time (launches are serial).
    int watch(const QByteArray& dir) {
        std::lock_guard g(lock_);
        if (fd_ < 0) {
            fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
            if (fd_ < 0) {
                return -1;
            }
        }
        // Adding the folder watched already only renews its watch; a folder
        // removed since has lost its watch on its own.
        const int wd = ::inotify_add_watch(fd_, dir.constData(), IN_CREATE | IN_MOVED_TO);
        if (wd_ >= 0 && wd_ != wd) {
            ::inotify_rm_watch(fd_, wd_);
        }
        wd_ = wd;
        drain();
        return fd_;
    }

    void drain() {
        char buf[4096];
        while (::read(fd_, buf, sizeof buf) > 0) {
        }
    }

private:
    std::mutex lock_;
    int fd_ = -1;
    int wd_ = -1;
};

SocketFolderWatch& socketFolderWatch() {
    // Never destroyed: the descriptor stays until the process ends.
    static SocketFolderWatch* const watch = new SocketFolderWatch;
    return *watch;
}

// Waits for the engine's socket file and returns a connection to it, which
// the handshake then uses: no connection is made only to find out that the
// engine listens. The folder is watched with inotify so that the wait ends
// as soon as the file appears; the poll interval is the longest gap between
// checks. The file appears just before the engine starts listening, so a
// refused connect is tried again every kListenRetry, for one more poll
// interval at most: a file nobody listens on then fails the launch.
int connectWhenListening(const QString& path, std::chrono::milliseconds timeout,
                         std::chrono::milliseconds poll,
                         std::chrono::steady_clock::time_point overallDeadline,
                         const std::function<void()>& checkChild) {
    constexpr auto kListenRetry = std::chrono::microseconds(200);
    const auto socketDeadline = std::chrono::steady_clock::now() + timeout;
    const auto deadline = std::min(socketDeadline, overallDeadline);
    const QByteArray p = QFile::encodeName(path);
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    SocketFolderWatch& folder = socketFolderWatch();
    const int ino = folder.watch(dir);
    std::optional<std::chrono::steady_clock::time_point> seenAt;
    while (std::chrono::steady_clock::now() < deadline) {
        checkChild();
        struct stat st {};
        const bool exists = ::lstat(p.constData(), &st) == 0;
        if (exists) {
            const int fd = connectTo(p);
            if (fd >= 0) {
                return fd;
            }
            const int err = errno;
            const auto now = std::chrono::steady_clock::now();
            if (!seenAt) {
                seenAt = now;
            } else if (now - *seenAt >= poll) {
                throw MirelError(MirelErrorCode::runtimeCrashed,
                                 std::string("connect: ") + std::strerror(err));
            }
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(kListenRetry, deadline - now));
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        const int waitMs =
            static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(poll.count(), left.count())));
        if (ino >= 0) {
            pollfd pfd{ino, POLLIN, 0};
            if (::poll(&pfd, 1, waitMs) > 0) {
                folder.drain();
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        }
    }
    if (socketDeadline > overallDeadline) {
        throw LaunchTimedOut();
    }
    throw MirelError(MirelErrorCode::runtimeCrashed, "engine socket did not appear");
}

// The process at the other end of `fd`, connected to `path`, must be our
// own child, running as us, and the file a socket of ours.
void verifyPeer(int fd, const QString& path, pid_t expectedPid) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
        st.st_uid != ::getuid()) {
        throw MirelError(MirelErrorCode::runtimeCrashed, "engine socket is not ours");
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid() ||
        cred.pid != expectedPid) {
        throw MirelError(MirelErrorCode::runtimeCrashed, "engine socket answered by another process");
    }
}

// What the engine wrote to its standard error since `offset` of its log: the
// last line that says something, cut to a line's length.
QString startReason(const QString& stdioLogPath, qint64 offset) {
    QFile log(stdioLogPath);
    if (!log.open(QIODevice::ReadOnly) || log.size() <= offset) {
        return QString();
    }
    const qint64 from = std::max(offset, log.size() - 4096);
    log.seek(from);
    const QList<QByteArray> lines = log.readAll().split('\n');
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const QString line = QString::fromUtf8(it->trimmed());
        if (!line.isEmpty()) {
            return line.left(300);
        }
    }
    return QString();
}

uint64_t micros(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(to - from).count());
}

uint64_t elapsedMsRounded(std::chrono::steady_clock::time_point start) {
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double r = std::round(ms);
    return r < 0 ? 0 : static_cast<uint64_t>(r);
}

} // namespace

QString engineLogFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !state.startsWith(QLatin1Char('/'))) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/mirel/logs");
}

QString privateRuntimeFolder() {
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString folder = (!runtime.isEmpty() && runtime.startsWith(QLatin1Char('/')))
                         ? runtime + QStringLiteral("/mirel")
                         : QStringLiteral("/tmp/mirel-%1").arg(::getuid());
    const QByteArray p = QFile::encodeName(folder);
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) {
        throw MirelError(MirelErrorCode::runtimeCrashed, "cannot create " + folder.toStdString());
    }
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        throw MirelError(MirelErrorCode::runtimeCrashed, "unsafe runtime folder " + folder.toStdString());
    }
    if ((st.st_mode & 0077) != 0 && ::chmod(p.constData(), 0700) != 0) {
        throw MirelError(MirelErrorCode::runtimeCrashed, "cannot restrict " + folder.toStdString());
    }
    return folder;
}

QString makeSocketPath() {
    static std::mutex rngLock;
    static std::mt19937 rng{std::random_device{}()};
    int n;
    {
        std::lock_guard g(rngLock);
        n = std::uniform_int_distribution<int>(10000, 99999)(rng);
    }
    return privateRuntimeFolder() + QStringLiteral("/mirel-engine-%1.sock").arg(n);
}

EngineBenchmark switchEngine(EngineKind kind, const std::shared_ptr<LogSink>& logger) {
    std::lock_guard serial(g_serial);
    const auto called = std::chrono::steady_clock::now();
    {
        std::unique_lock lock(g_stateLock);
        stopLocked(lock);
    }
    const auto stopped = std::chrono::steady_clock::now();
    const QString socketPath = makeSocketPath();
    const QString logDir = engineLogFolder();
    ensureDirectory(logDir, 0700);
    const LaunchSpec spec = resolve(kind, logger);
    const Timings t = timings();

    const QString stdioLog = logDir + QStringLiteral("/engine-stdio.log");
    const qint64 stdioOffset = QFileInfo(stdioLog).size();
    const auto start = std::chrono::steady_clock::now();
    auto child = spawn(spec,
                       {{"MIREL_SOCKET_PATH", socketPath.toStdString()},
                        {"MIREL_LOG_DIR", logDir.toStdString()},
                        {"MIREL_ENGINE", std::string(rawText(kind))}},
                       stdioLog);
    {
        std::lock_guard g(g_stateLock);
        g_launching = child;
    }
    struct LaunchEnds {
        ~LaunchEnds() {
            std::lock_guard g(g_stateLock);
            g_launching.reset();
        }
    } launchEnds;
    // An engine that ends before it listens (another engine holds its home,
    // say) fails the launch at once, with what it said.
    auto checkChild = [weak = std::weak_ptr<Child>(child), stdioLog, stdioOffset] {
        auto c = weak.lock();
        if (!c || c->running()) {
            return;
        }
        int status = 0;
        {
            std::lock_guard g(c->m);
            status = c->status;
        }
        QString reason = startReason(stdioLog, stdioOffset);
        if (reason.isEmpty()) {
            reason = QStringLiteral("engine exited during start-up (status %1)").arg(status);
        }
        throw EngineLaunchError(EngineLaunchError::Kind::exitedAtStart, reason);
    };

    // The handshake runs on this thread against the overall limit: every
    // wait in it (for the socket, for each answer) ends at the limit, which
    // then fails the launch at once; ending the child ends whatever else it
    // held open. One connection carries the whole handshake and the check
    // of who is on it.
    const auto raceStart = std::chrono::steady_clock::now();
    const auto overallDeadline = raceStart + t.overall;
    LaunchPhases phases;
    phases.stopUs = micros(called, stopped);
    phases.spawnUs = micros(start, raceStart);
    auto fail = [&] {
        terminateForcefully(child);
        removeSocketFile(socketPath);
    };
    EngineBenchmark benchmark;
    try {
        std::optional<MirelRpcClient> client;
        {
            const auto before = std::chrono::steady_clock::now();
            const int fd =
                connectWhenListening(socketPath, t.socketWait, t.socketPoll, overallDeadline, checkChild);
            client.emplace(MirelRpcClient::overConnection(fd, socketPath, logger, overallDeadline));
            verifyPeer(fd, socketPath, child->pid);
            phases.connectUs = micros(before, std::chrono::steady_clock::now());
        }
        const auto before = std::chrono::steady_clock::now();
        RuntimeMetricsResult metrics;
        if (spec.ours) {
            // Both calls in one round trip; the metrics answer is read only
            // once the initialize answer has passed.
            metrics = client->initializeThenMetrics(QStringLiteral("0.1.0"), QDir::tempPath()).second;
        } else {
            // Another engine answers one request per connection: the
            // metrics go over a second one, checked as the first was.
            (void)client->initialize(QStringLiteral("0.1.0"), QDir::tempPath());
            client.reset();
            const int fd =
                connectWhenListening(socketPath, t.socketWait, t.socketPoll, overallDeadline, checkChild);
            client.emplace(MirelRpcClient::overConnection(fd, socketPath, logger, overallDeadline));
            verifyPeer(fd, socketPath, child->pid);
            metrics = client->metrics();
        }
        phases.handshakeUs = micros(before, std::chrono::steady_clock::now());
        const uint64_t measured = elapsedMsRounded(start);
        benchmark = EngineBenchmark{metrics.engineKind, measured == 0 ? metrics.coldStartMs : measured,
                                    metrics.rssBytes};
    } catch (const UnixDomainSocketExchange::ExchangeTimedOut&) {
        fail();
        throw EngineLaunchError(EngineLaunchError::Kind::timedOut);
    } catch (const LaunchTimedOut&) {
        fail();
        throw EngineLaunchError(EngineLaunchError::Kind::timedOut);
    } catch (const MirelError&) {
        fail();
        throw;
    } catch (const EngineLaunchError&) {
        fail();
        throw;
    } catch (...) {
        fail();
        throw MirelError(MirelErrorCode::runtimeCrashed);
    }
    {
        std::lock_guard g(g_stateLock);
        if (!child->running()) {
            // It answered, then left before we could register it.
            removeSocketFile(socketPath);
            throw MirelError(MirelErrorCode::runtimeCrashed, "engine exited after its handshake");
        }
        g_child = child;
        g_socket = socketPath;
        g_lastPhases = phases;
    }
    ComponentLogger(logger, QStringLiteral("runtime.launch"))
        .emitUnstamped(QStringLiteral("INFO"), QStringLiteral("engine.ready"),
                       {{QStringLiteral("engineKind"), rawValue(kind)},
                        {QStringLiteral("coldStartMs"), QString::number(benchmark.coldStartMs)}});
    return benchmark;
}

std::optional<QString> currentSocketPath() {
    std::lock_guard g(g_stateLock);
    return g_socket;
}

std::optional<LaunchPhases> lastLaunchPhases() {
    std::lock_guard g(g_stateLock);
    return g_lastPhases;
}

std::optional<pid_t> currentPid() {
    std::lock_guard g(g_stateLock);
    if (!g_child) {
        return std::nullopt;
    }
    return g_child->pid;
}

std::optional<std::string> currentLaunchToken(const QString& socketPath) {
    std::lock_guard g(g_stateLock);
    if (!g_child || g_socket != socketPath || g_child->launchToken.empty()) {
        return std::nullopt;
    }
    return g_child->launchToken;
}

void stopCurrent() {
    std::lock_guard serial(g_serial);
    std::unique_lock lock(g_stateLock);
    stopLocked(lock);
}

void stopCurrentOn(const QString& socketPath) {
    std::lock_guard serial(g_serial);
    std::unique_lock lock(g_stateLock);
    if (g_socket == socketPath) {
        stopLocked(lock);
    }
}

void shutdownCurrent(const std::shared_ptr<LogSink>& logger) {
    // A launch still under way (an engine that hangs in its start, say) is
    // ended first: its handshake then fails at once instead of holding the
    // quit until its own time limit.
    std::shared_ptr<Child> launching;
    {
        std::lock_guard g(g_stateLock);
        launching = g_launching.lock();
    }
    terminateForcefully(launching);
    std::lock_guard serial(g_serial);
    std::shared_ptr<Child> child;
    std::optional<QString> socket;
    {
        std::lock_guard g(g_stateLock);
        child = std::move(g_child);
        socket = std::move(g_socket);
        g_child.reset();
        g_socket.reset();
    }
    if (child && child->running() && socket) {
        // Asked first, so that it ends its turns and tools in order; the
        // forced termination follows for one that does not end in time.
        // The answer and the exit share one grace period: an engine that
        // hangs, answers nothing or never ends its line cannot hold the quit.
        const auto deadline = std::chrono::steady_clock::now() + timings().shutdownGrace;
        try {
            MirelRpcClient::overConnection(UnixSocket::connect(*socket), *socket, logger, deadline)
                .shutdown();
        } catch (...) {
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        child->waitExit(std::max(left, std::chrono::milliseconds(0)));
    }
    terminateForcefully(child);
    if (socket) {
        removeSocketFile(*socket);
    }
}

void setExitObserver(std::function<void()> observer) {
    std::lock_guard g(g_stateLock);
    g_exitObserver = std::move(observer);
}

void setTimingsForTesting(const Timings& timings) {
    std::lock_guard g(g_stateLock);
    g_timings = timings;
}

} // namespace EngineLaunch

} // namespace mirel::app
