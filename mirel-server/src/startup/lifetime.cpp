#include "startup/lifetime.h"

#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "system/fs_atomic.h"

namespace mirel_server {

namespace {

std::atomic<bool> g_signalled{false};
std::atomic<bool> g_end_at_once{false};
// The flag a shutdown signal raises; never freed once given.
std::atomic<StopFlag*> g_stop{nullptr};

extern "C" void note_shutdown_signal(int) {
    const int saved = errno;
    g_signalled.store(true);
    if (g_end_at_once.load())
        ::_exit(0);
    if (StopFlag* stop = g_stop.load())
        stop->raise();
    errno = saved;
}

} // namespace

void install_shutdown_signals() {
    struct sigaction sa {};
    sa.sa_handler = note_shutdown_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

void stop_on_shutdown_signal(std::shared_ptr<StopFlag> stop) {
    // Kept for good: the handler may use the flag at any moment from now on.
    static std::shared_ptr<StopFlag> kept;
    kept = std::move(stop);
    g_stop.store(kept.get());
    // A signal that came before the flag was known.
    if (g_signalled.load())
        kept->raise();
}

bool shutdown_signal_received() {
    return g_signalled.load();
}

void end_at_once_on_shutdown_signal(bool on) {
    g_end_at_once.store(on);
    if (on && g_signalled.load())
        ::_exit(0);
}

uint64_t raise_descriptor_limit() {
    rlimit rl{};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur >= rl.rlim_max)
        return 0;
    const uint64_t before = rl.rlim_cur;
    rl.rlim_cur = rl.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &rl) == 0 ? before : 0;
}

std::expected<void, std::string> follow_parent(long parent_pid) {
    // In this order: a parent that dies after the check still sends the signal.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0);
    if (static_cast<long>(::getppid()) != parent_pid)
        return std::unexpected("the process that started the engine (pid " + std::to_string(parent_pid) +
                               ") is no longer its parent");
    return {};
}

namespace {

// The file a lock is held on: its descriptor, and what it was found to be
// (device and inode, which the descriptor keeps for as long as it is open,
// and its size before this engine wrote its number).
struct LockedFile {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size_found = 0;
};

// The engine home's lock file, held from start-up until the process ends.
struct HeldLock {
    std::mutex mu;
    std::filesystem::path file;
    LockedFile locked;
};

HeldLock& held_lock() {
    // Never destroyed: the lock lasts until the process ends.
    static HeldLock* const lock = new HeldLock;
    return *lock;
}

// True when `file` names the very file `locked` has open.
bool names_file(const std::filesystem::path& file, const LockedFile& locked) {
    struct stat named {};
    return ::lstat(file.c_str(), &named) == 0 && S_ISREG(named.st_mode) && named.st_dev == locked.dev &&
           named.st_ino == locked.ino;
}

std::string pid_in(int fd) {
    char other[32] = {};
    (void)!::pread(fd, other, sizeof other - 1, 0);
    std::string pid;
    for (const char* c = other; *c >= '0' && *c <= '9'; ++c)
        pid += *c;
    return pid;
}

std::string busy_text(const std::string& pid) {
    return "another engine is already running on this engine home" +
           (pid.empty() ? std::string() : " (pid " + pid + ")");
}

// Opens and locks the lock file at `file`: a regular file of the engine's
// user, which the name still names once it is locked (a file deleted or
// replaced between the open and the lock is no lock at all). The
// descriptor, or why there is none.
std::expected<LockedFile, std::string> take_lock(const std::filesystem::path& file) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Not inherited by the shells of tools, which could otherwise keep
        // it after the engine. A link or a folder at the name is refused.
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
        if (fd < 0)
            return std::unexpected("engine lock " + file.string() + ": " + std::strerror(errno));
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            ::close(fd);
            return std::unexpected("engine lock " + file.string() + ": not a file of the engine's user");
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            const std::string pid = pid_in(fd);
            ::close(fd);
            if (err == EWOULDBLOCK)
                return std::unexpected(busy_text(pid));
            return std::unexpected("engine lock " + file.string() + ": " + std::strerror(err));
        }
        const LockedFile locked{fd, st.st_dev, st.st_ino, st.st_size};
        if (names_file(file, locked))
            return locked;
        ::close(fd); // deleted or replaced meanwhile: lock what the name names now
    }
    return std::unexpected("engine lock " + file.string() + ": replaced while it was taken");
}

void write_own_pid(const LockedFile& locked) {
    // Written over the last holder's number and cut to length only when
    // that was longer: emptying the file first would free its block and
    // allocate one again, a journal transaction (and on a file system that
    // discards, a discard) on every start. Nobody else writes it while the
    // lock is held, so its size is still the one found when it was opened.
    const std::string mine = std::to_string(::getpid()) + "\n";
    if (::pwrite(locked.fd, mine.data(), mine.size(), 0) == static_cast<ssize_t>(mine.size()) &&
        locked.size_found > static_cast<off_t>(mine.size()))
        (void)!::ftruncate(locked.fd, static_cast<off_t>(mine.size()));
}

} // namespace

std::expected<void, std::string> lock_engine_home(const std::filesystem::path& engine_home) {
    if (auto made = ensure_dir(engine_home, 0700); !made)
        return std::unexpected("engine home " + engine_home.string() + ": " + made.error());
    const std::filesystem::path file = engine_home / kEngineLockFileName;
    auto locked = take_lock(file);
    if (!locked)
        return std::unexpected(locked.error());
    write_own_pid(*locked);
    HeldLock& held = held_lock();
    std::lock_guard lock(held.mu);
    held.file = file;
    held.locked = *locked; // never closed: the lock lasts as long as the process
    return {};
}

EngineLockCheck recheck_engine_lock() {
    HeldLock& held = held_lock();
    std::lock_guard lock(held.mu);
    if (held.locked.fd < 0 || names_file(held.file, held.locked))
        return EngineLockCheck::Held;
    // The name no longer names the locked file: another engine starting now
    // would take a lock of its own there. Taken again at once, or lost.
    auto locked = take_lock(held.file);
    if (!locked)
        return EngineLockCheck::Lost;
    write_own_pid(*locked);
    ::close(held.locked.fd);
    held.locked = *locked;
    return EngineLockCheck::Restored;
}

} // namespace mirel_server
