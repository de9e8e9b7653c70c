#include "startup/socket_server.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "memory/deferred_store.h"
#include "rpc/launch_proof.h"
#include "rpc/read_loop.h"
#include "rpc/services.h"
#include "startup/lifetime.h"
#include "startup/service_assembly.h"
#include "system/fs_atomic.h"
#include "text/text_util.h"

namespace mirel_server {

namespace {

constexpr const char* kModule = "runtime.uds";

std::string sys_error(int err) {
    return std::strerror(err);
}

bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string& s = path.native();
    if (s.empty() || s.size() >= sizeof addr.sun_path) {
        return false;
    }
    std::memcpy(addr.sun_path, s.data(), s.size());
    return true;
}

// True when something accepts connections on `path`.
bool answers_on(const std::filesystem::path& path) {
    sockaddr_un addr{};
    if (!fill_address(path, addr)) {
        return false;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    int r;
    do {
        r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (r != 0 && errno == EINTR);
    ::close(fd);
    return r == 0;
}

// Clears the way for bind: a live engine on the path stops start-up; a
// leftover socket or regular file of our own user is removed. Anything else
// (a link, a folder, another user's file) is left alone and refused, so a
// planted path can never make the engine delete or follow something.
std::expected<void, std::string> clear_socket_path(const ServerConfig& config) {
    const auto& path = config.socket_path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return {};
    }
    if (S_ISLNK(st.st_mode)) {
        return std::unexpected("socket path is a symbolic link: " + path.string());
    }
    if (S_ISDIR(st.st_mode)) {
        return std::unexpected(sys_error(EISDIR));
    }
    if (!S_ISSOCK(st.st_mode) && !S_ISREG(st.st_mode)) {
        return std::unexpected("socket path is not a socket or regular file: " + path.string());
    }
    if (st.st_uid != ::geteuid()) {
        return std::unexpected("socket path belongs to another user: " + path.string());
    }
    if (S_ISSOCK(st.st_mode) && answers_on(path)) {
        logutil::append_log(config.log_path, "ERROR", kModule, "socket_already_active", "busy");
        return std::unexpected(std::string("active runtime already listening"));
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return std::unexpected(sys_error(errno));
    }
    logutil::append_log(config.log_path, "WARN", kModule, "stale_socket_unlinked", "cleaned");
    return {};
}

// Refuses a socket folder that someone else could use to replace, remove or
// redirect the socket: a link, another user's folder, or one that users
// other than its owner may write into (the sticky bit does not help: they
// could still plant a file under a name the next start picks).
std::expected<void, std::string> check_socket_folder(const ServerConfig& config) {
    const std::filesystem::path dir = config.socket_path.parent_path();
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        return std::unexpected(sys_error(errno));
    }
    std::string reason;
    std::filesystem::path named = dir;
    if (S_ISLNK(st.st_mode)) {
        reason = "socket folder is a symbolic link: ";
    } else if (st.st_uid != ::geteuid()) {
        reason = "socket folder belongs to another user: ";
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        reason = "socket folder is writable by other users: ";
    } else {
        // Whoever may rename entries of a folder above could swap the socket
        // folder (or the folder holding it) for one of their own: the two
        // folders above must be real folders of the engine's user or of
        // root, closed to other writers unless their sticky bit keeps them
        // from renaming what is not theirs.
        static constexpr const char* kLevels[] = {"parent", "grandparent"};
        std::filesystem::path above = dir;
        for (const char* level : kLevels) {
            above = above.parent_path();
            if (above.empty())
                above = ".";
            struct stat up {};
            if (::lstat(above.c_str(), &up) != 0) {
                return std::unexpected(sys_error(errno));
            }
            const bool trusted_owner = up.st_uid == ::geteuid() || up.st_uid == 0;
            named = above;
            const std::string who = std::string("socket folder's ") + level;
            if (S_ISLNK(up.st_mode)) {
                reason = who + " is a symbolic link: ";
            } else if (!trusted_owner) {
                reason = who + " belongs to another user: ";
            } else if ((up.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (up.st_mode & S_ISVTX) == 0) {
                reason = who + " is writable by other users: ";
            }
            if (!reason.empty() || above == above.parent_path())
                break;
        }
        if (reason.empty())
            return {};
    }
    logutil::append_log(config.log_path, "ERROR", kModule, "socket_folder_refused",
                        logutil::clip(named.string()));
    return std::unexpected(reason + named.string());
}

// Binds and listens with the file-creation mask closed to all but the
// owner's read and write bits, so the socket is 0600 from its first instant.
std::expected<int, std::string> bind_listener(const std::filesystem::path& path) {
    sockaddr_un addr{};
    if (!fill_address(path, addr)) {
        return std::unexpected("socket path too long: " + path.string());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::unexpected(sys_error(errno));
    }
    mode_t old_mask = ::umask(0177);
    int r = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int bind_err = errno;
    ::umask(old_mask);
    if (r != 0) {
        ::close(fd);
        return std::unexpected(sys_error(bind_err));
    }
    if (::listen(fd, SOMAXCONN) != 0) {
        int err = errno;
        ::close(fd);
        return std::unexpected(sys_error(err));
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        int err = errno;
        ::close(fd);
        return std::unexpected(sys_error(err));
    }
    return fd;
}

// How long the accept loop waits without a new client before it opens the
// memory store, before or after the first client's handshake, so that a
// store that cannot open ends the engine even when nobody talks to it.
constexpr int kIdleBeforeMemoryOpenMs = 100;

bool client_waits(int listener) {
    pollfd p{listener, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// Why the server stops without a client asking it to (the memory store
// could not open, the engine lock was lost), as the text the engine ends with.
struct MemoryFailure {
    std::mutex mutex;
    std::optional<std::string> text;
};

// Only processes of the engine's own user may talk to it. `peer_pid` is
// the process at the other end (-1 when unknown).
bool peer_is_own_user(int fd, uid_t& peer_uid, pid_t& peer_pid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
        peer_uid = static_cast<uid_t>(-1);
        peer_pid = -1;
        return false;
    }
    peer_uid = cred.uid;
    peer_pid = cred.pid;
    return cred.uid == ::geteuid();
}

// True when serving the connection just accepted on `fd` leaves enough
// descriptors for everything else the engine opens while it serves: the
// log (opened per line), the memory store's files, a shell's pipes, the
// model's socket. Descriptors are handed out lowest first, so every one
// below `fd` is taken; the connection's writer takes one more. Above the
// headroom, room for a few connections is kept for the application that
// started the engine: however many other clients sit idle, its connections
// are served.
bool leaves_descriptor_headroom(int fd, bool from_app) {
    constexpr uint64_t kKeptForApp = 2 * 4; // four connections
    rlimit rl{};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) {
        return true;
    }
    const uint64_t limit = rl.rlim_cur;
    const uint64_t headroom = std::clamp<uint64_t>(limit / 8, 3, 64) + (from_app ? 0 : kKeptForApp);
    return static_cast<uint64_t>(fd) + 2 + headroom <= limit;
}

// The one connection at a time served while the memory store is still
// closed. The first connection to send a complete line (the launcher's
// handshake) uses the pass up; one that ends without a line (a probe that
// only connects) hands it on to the next, so that it costs the handshake
// after it nothing.
class FirstClientPass {
public:
    ~FirstClientPass() {
        if (peek_fd_ >= 0)
            ::close(peek_fd_);
    }

    enum class State { Free, Held, Used };

    State state() {
        std::lock_guard lock(mu_);
        return state_;
    }

    // Gives the pass to the connection on `fd`. Without a duplicate to
    // watch it by, false: that connection is the first client whatever it
    // sends, and the pass is used up.
    bool hand_to(int fd) {
        std::lock_guard lock(mu_);
        peek_fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        state_ = peek_fd_ < 0 ? State::Used : State::Held;
        return peek_fd_ >= 0;
    }

    // The holder has sent a complete line: no one else is let through.
    void line_sent() { settle(State::Used); }
    // The holder has ended; unless it sent a line, the pass is free again.
    void ended() { settle(State::Free); }

    // True when the holder's client has hung up with nothing left unread:
    // its connection is about to end, without a line or with one already
    // read. A holder still connected (or with bytes in flight) keeps the
    // pass.
    bool holder_hung_up() {
        std::lock_guard lock(mu_);
        if (state_ != State::Held)
            return false;
        char byte;
        const ssize_t n = ::recv(peek_fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }

    // Waits until the holder has ended or sent its line. Only called once
    // its client has hung up, so its connection has only input already
    // received left to read.
    void wait_settled() {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return state_ != State::Held; });
    }

private:
    void settle(State to) {
        {
            std::lock_guard lock(mu_);
            if (state_ != State::Held)
                return;
            state_ = to;
            ::close(peek_fd_);
            peek_fd_ = -1;
        }
        cv_.notify_all();
    }

    std::mutex mu_;
    std::condition_variable cv_;
    State state_ = State::Free;
    int peek_fd_ = -1;
};

// Serves what `reader` has left of the connection on `fd`; `pass` is set
// for the connection that holds the first client's pass.
void serve_connection(int fd, std::shared_ptr<const rpc::Services> services, rpc::ConnectionReader reader,
                      std::shared_ptr<FirstClientPass> pass) {
    // Running out of memory (a huge request, many at once) ends this
    // connection only; what it held is released as the stack unwinds.
    try {
        (void)reader.run();
    } catch (const std::bad_alloc&) {
        logutil::append_log(services->log_path, "WARN", kModule, "connection.out_of_memory", "closed");
    } catch (const std::exception& e) {
        logutil::append_log(services->log_path, "ERROR", kModule, "connection.failed", e.what());
    }
    if (pass)
        pass->ended();
    ::close(fd);
}

// Starts serving the connection just accepted on `fd` on a thread of its
// own: nothing a client sends is read or answered on the accept thread, so
// no client (one that never reads its answers, say) can hold it. False when
// no thread could be had (the connection is then closed).
bool start_connection(int fd, const std::shared_ptr<const rpc::Services>& services,
                      std::shared_ptr<FirstClientPass> pass) {
    std::function<void()> on_first_line;
    if (pass)
        on_first_line = [pass] { pass->line_sent(); };
    auto end_here = [&] {
        if (pass)
            pass->ended();
        ::close(fd);
    };
    std::optional<rpc::ConnectionReader> reader;
    try {
        auto opened = rpc::ConnectionReader::open(fd, services, std::move(on_first_line));
        if (!opened) {
            end_here();
            return true;
        }
        reader.emplace(std::move(*opened));
    } catch (const std::bad_alloc&) {
        logutil::append_log(services->log_path, "WARN", kModule, "connection.out_of_memory", "closed");
        reader.reset();
        end_here();
        return true;
    } catch (const std::exception& e) {
        logutil::append_log(services->log_path, "ERROR", kModule, "connection.failed", e.what());
        reader.reset();
        end_here();
        return true;
    }
    try {
        std::thread(serve_connection, fd, services, std::move(*reader), pass).detach();
    } catch (const std::system_error&) {
        reader.reset();
        end_here();
        return false;
    }
    return true;
}

} // namespace

std::expected<void, std::string> run_uds_server(ServerConfig config) {
    const auto start = std::chrono::steady_clock::now();

    // A path the system cannot bind fails before anything is created for it.
    if (config.socket_path.empty()) {
        return std::unexpected(std::string("socket path is empty"));
    }
    if (sockaddr_un probe{}; !fill_address(config.socket_path, probe)) {
        return std::unexpected("socket path too long: " + config.socket_path.string());
    }
    // The system would bind the path cut at the NUL byte (or, with a NUL
    // first, a name outside the file system).
    if (text::holds_nul(config.socket_path.native())) {
        return std::unexpected(std::string("socket path holds a NUL character"));
    }

    // A folder the engine creates for its socket is private to its user; one
    // that was there already must be just as private.
    if (config.socket_path.has_parent_path()) {
        if (auto made = ensure_dir(config.socket_path.parent_path(), 0700); !made) {
            return std::unexpected(made.error());
        }
        if (auto safe = check_socket_folder(config); !safe) {
            return std::unexpected(safe.error());
        }
    }
    if (auto cleared = clear_socket_path(config); !cleared) {
        return std::unexpected(cleared.error());
    }
    // One engine per engine home: two would share one memory store and one
    // roster file.
    if (auto locked = lock_engine_home(config.engine_home); !locked) {
        logutil::append_log(config.log_path, "ERROR", kModule, "engine_home_busy", "refused");
        return std::unexpected(locked.error());
    }
    auto bound = bind_listener(config.socket_path);
    if (!bound) {
        return std::unexpected(bound.error());
    }
    const int listener = *bound;

    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto cold_start_ms =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    logutil::append_log(config.log_path, "INFO", kModule, "server.listening",
                        "mode=0600 coldStartMs=" + std::to_string(cold_start_ms));

    // A memory store that cannot open ends the accept loop with its error.
    auto memory_failure = std::make_shared<MemoryFailure>();
    auto stop = std::make_shared<StopFlag>();
    auto assembled =
        assemble_services(config, start, cold_start_ms, [memory_failure, stop](const memory::MemoryError& e) {
            {
                std::lock_guard lock(memory_failure->mutex);
                memory_failure->text = e.display();
            }
            stop->raise();
        });
    if (!assembled) {
        // The socket file stays; the next start removes it as stale.
        ::close(listener);
        return std::unexpected(assembled.error());
    }
    (*assembled)->shutdown = stop;
    // Whoever deletes or replaces the lock file while the engine runs would
    // let a second engine start on this home: the accept loop rechecks its
    // name after each client and at least once a second, the lock is taken
    // again, and an engine that lost it to another stops serving.
    auto lock_changed = [&] {
        const EngineLockCheck check = recheck_engine_lock();
        if (check == EngineLockCheck::Restored) {
            logutil::append_log(config.log_path, "WARN", kModule, "engine_lock.restored", "retaken");
        } else if (check == EngineLockCheck::Lost) {
            logutil::append_log(config.log_path, "ERROR", kModule, "engine_lock.lost", "stopped");
            {
                std::lock_guard lock(memory_failure->mutex);
                if (!memory_failure->text)
                    memory_failure->text = "another engine took the lock of this engine home";
            }
            stop->raise();
        }
    };
    // The application: the process that named itself with --parent-pid,
    // else the one that started the engine.
    const pid_t app_pid = static_cast<pid_t>(config.parent_pid ? *config.parent_pid : config.started_by);
    if (config.launch_token) {
        // The proving peer must be the application itself.
        (*assembled)->launch_proof =
            std::make_shared<rpc::LaunchProof>(std::move(*config.launch_token), app_pid);
        rpc::wipe(*config.launch_token);
        config.launch_token.reset();
    }
    std::shared_ptr<const rpc::Services> services = *assembled;
    const auto& shutdown = services->shutdown;
    shutdown->wake_listener(listener);
    // A shutdown signal stops the loop as runtime/shutdown does; raising the
    // flag wakes the loop at once.
    stop_on_shutdown_signal(shutdown);
    // Whatever can keep the memory store from opening is found out before
    // anyone is answered: a store that cannot open fails the start with its
    // reason (its failure raises the flag). Nothing is served meanwhile, so
    // a shutdown signal or the parent's death ends the engine at once,
    // however long the store takes.
    if (services->memory) {
        end_at_once_on_shutdown_signal(true);
        (void)services->memory->prepare();
        end_at_once_on_shutdown_signal(false);
    }
    uint64_t refused = 0; // connections refused since the last such log line
    auto last_refusal_logged = std::chrono::steady_clock::time_point{};

    // The first client (the launcher's handshake) is served before the
    // memory store refills its index; any later one starts that refill on a
    // thread of its own and is served once it has ended, so that the refill
    // never competes with a crowd of clients for descriptors or memory.
    // Meanwhile the accept loop still answers a shutdown and rechecks the
    // lock. Clients that end without sending a line do not count: until one
    // sends a line, one silent connection at a time is let through.
    bool memory_settled = !services->memory;
    auto pass = std::make_shared<FirstClientPass>();
    // False when the engine is stopping first.
    auto wait_for_memory = [&] {
        services->memory->open_soon();
        while (!services->memory->wait_settled(std::chrono::milliseconds(10))) {
            if (shutdown->raised())
                return false;
            lock_changed();
        }
        memory_settled = true;
        return !shutdown->raised(); // a failure has raised the flag
    };
    while (!shutdown->raised()) {
        if (!memory_settled && client_waits(listener)) {
            const auto state = pass->state();
            if (state == FirstClientPass::State::Held && pass->holder_hung_up()) {
                pass->wait_settled();
                continue;
            }
            if (state != FirstClientPass::State::Free) {
                (void)wait_for_memory();
                continue;
            }
        }
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK) {
                // Wakes at once for a waiting client, and for the shutdown
                // flag, which shuts the listener down. Until the memory store
                // has begun to open, an idle spell starts it.
                // The lock is rechecked at every wake, a second apart at most.
                const bool memory_waits = services->memory && !services->memory->begun();
                pollfd p{listener, POLLIN, 0};
                const int woken =
                    ::poll(&p, 1, memory_waits ? kIdleBeforeMemoryOpenMs : kEngineLockRecheckMs);
                if (woken == 0 && memory_waits)
                    services->memory->open_soon();
                lock_changed();
            } else if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
                // Out of descriptors or memory: the client stays queued, so
                // retrying at once would spin. Back off and try again.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            continue;
        }
        // A flood of clients that never lets the loop idle still has the
        // lock checked (two file status calls).
        lock_changed();
        uid_t peer_uid = 0;
        pid_t peer_pid = -1;
        if (!peer_is_own_user(fd, peer_uid, peer_pid)) {
            logutil::append_log(config.log_path, "WARN", kModule, "peer.rejected",
                                "uid=" + std::to_string(static_cast<long long>(peer_uid)));
            ::close(fd);
            continue;
        }
        if (!leaves_descriptor_headroom(fd, peer_pid > 0 && peer_pid == app_pid)) {
            // Taking the last descriptors for one more client would leave the
            // engine unable to log, open its memory store or run a tool for
            // the clients it has: this one is refused. A flood of such
            // clients costs one log line a second.
            ::close(fd);
            ++refused;
            const auto now = std::chrono::steady_clock::now();
            if (now - last_refusal_logged >= std::chrono::seconds(1)) {
                logutil::append_log(config.log_path, "WARN", kModule, "connection.refused",
                                    "reason=descriptors count=" + std::to_string(refused));
                last_refusal_logged = now;
                refused = 0;
            }
            continue;
        }
        if (!memory_settled && pass->state() != FirstClientPass::State::Free) {
            // A client that came between the look at the queue above and
            // this accept waits for the memory store like any other.
            if (pass->state() == FirstClientPass::State::Held && pass->holder_hung_up())
                pass->wait_settled();
            if (pass->state() != FirstClientPass::State::Free && !wait_for_memory()) {
                ::close(fd);
                continue;
            }
        }
        std::shared_ptr<FirstClientPass> holder;
        if (!memory_settled && pass->state() == FirstClientPass::State::Free && pass->hand_to(fd))
            holder = pass;
        if (!start_connection(fd, services, holder)) {
            // No thread for this client: refused, and the others are served on.
            logutil::append_log(config.log_path, "ERROR", kModule, "connection.refused", "no thread");
        }
    }

    // A later raise must not shut down whatever reuses the number.
    shutdown->wake_listener(-1);
    ::close(listener);
    {
        std::lock_guard lock(memory_failure->mutex);
        if (memory_failure->text) {
            // The socket file stays; the next start removes it as stale.
            return std::unexpected(*memory_failure->text);
        }
    }
    // The memory documents are brought up to their journal before the engine ends.
    if (services->memory)
        services->memory->flush();
    if (shutdown_signal_received())
        logutil::append_log(config.log_path, "INFO", kModule, "server.signal", "shutdown");
    ::unlink(config.socket_path.c_str());
    logutil::append_log(config.log_path, "INFO", kModule, "server.stopped", "graceful");
    return {};
}

} // namespace mirel_server
