// Start-up of the real engine: where its socket and log go, who may use the
// socket, and what it does with whatever already lies on the socket path.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>
#include <unistd.h>
#include <vector>

#include "EngineProcess.h"

using mirel::testing::EngineProcess;
using mirel::testing::TempDir;
using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode;
}

// A socket file with nobody listening, as a killed engine leaves it.
void leaveDeadSocket(const fs::path& p) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, p.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
}

EngineProcess::Options onSocket(const fs::path& socket, const fs::path& logDir) {
    EngineProcess::Options o;
    o.env["MIREL_SOCKET_PATH"] = socket.string();
    o.env["MIREL_LOG_DIR"] = logDir.string();
    return o;
}

// An engine expected to fail at start-up: its exit status and standard error.
std::pair<std::optional<int>, std::string> failedStart(EngineProcess::Options o) {
    o.waitUntilReady = false;
    EngineProcess engine(std::move(o));
    auto status = engine.waitForExit();
    return {status, engine.stderrText()};
}

std::string logLine(const std::string& level, const std::string& event, const std::string& extra) {
    return R"({"level":")" + level + R"(","module":"runtime.uds","event":")" + event + R"(","extra":")" +
           extra + "\"}\n";
}

} // namespace

TEST(Startup, DefaultPathsLieUnderHome) {
    EngineProcess::Options o;
    o.env["MIREL_SOCKET_PATH"] = std::nullopt;
    o.env["MIREL_LOG_DIR"] = std::nullopt;
    EngineProcess engine(o);
    const fs::path home = engine.home();
    EXPECT_EQ(engine.socketPath(), (home / ".mirel/runtime.sock").string());
    EXPECT_TRUE(S_ISSOCK(modeOf(engine.socketPath())));
    EXPECT_EQ(modeOf(home / ".mirel") & 0777, 0700u);
    EXPECT_EQ(engine.logPath(), home / ".local/state/mirel/logs/runtime.log");
    auto log = engine.logText();
    EXPECT_EQ(
        log.rfind(
            R"({"level":"INFO","module":"runtime.uds","event":"server.listening","extra":"mode=0600 coldStartMs=)",
            0),
        0u)
        << log;
    EXPECT_EQ(engine.stop(), 0);
}

TEST(Startup, SocketIsOwnerOnlyFromBindWhateverTheInheritedMask) {
    TempDir dir("ms");
    const mode_t old = ::umask(0);
    EngineProcess engine(onSocket(dir / "a" / "b" / "e.sock", dir / "logs"));
    ::umask(old);
    EXPECT_EQ(modeOf(dir / "a" / "b" / "e.sock") & 07777, 0600u);
    // Folders the engine makes for its socket are private.
    EXPECT_EQ(modeOf(dir / "a") & 07777, 0700u);
    EXPECT_EQ(modeOf(dir / "a" / "b") & 07777, 0700u);
    EXPECT_TRUE(engine.connect()->request("runtime/ping"));
}

TEST(Startup, ASecondEngineOnALivePathFailsAndLeavesTheFirstServing) {
    EngineProcess first;
    EngineProcess::Options o = onSocket(first.socketPath(), first.home() / "logs2");
    auto [status, err] = failedStart(o);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "mirel-server failed: active runtime already listening\n");
    EXPECT_EQ(mirel::testing::readFile(first.home() / "logs2" / "runtime.log"),
              logLine("ERROR", "socket_already_active", "busy"));
    auto r = first.connect()->request("runtime/ping");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["result"]["ok"], true);
    EXPECT_TRUE(S_ISSOCK(modeOf(first.socketPath())));
}

TEST(Startup, LeftoversOfOurOwnAreRemovedAndReplaced) {
    struct Case {
        const char* why;
        std::function<void(const fs::path&)> plant;
    };
    const Case cases[] = {
        {"a regular file", [](const fs::path& p) { mirel::testing::writeFile(p, "old"); }},
        {"an empty regular file", [](const fs::path& p) { mirel::testing::writeFile(p, ""); }},
        {"the socket of a killed engine", leaveDeadSocket},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir("ms");
        c.plant(dir / "e.sock");
        EngineProcess engine(onSocket(dir / "e.sock", dir / "logs"));
        EXPECT_TRUE(S_ISSOCK(modeOf(dir / "e.sock")));
        EXPECT_EQ(engine.logText().rfind(logLine("WARN", "stale_socket_unlinked", "cleaned"), 0), 0u);
        EXPECT_TRUE(engine.connect()->request("runtime/ping"));
    }
}

TEST(Startup, AKilledEnginesSocketIsCleanedByTheNextStart) {
    TempDir dir("ms");
    {
        EngineProcess killed(onSocket(dir / "e.sock", dir / "logs"));
        killed.kill();
    }
    ASSERT_TRUE(fs::exists(dir / "e.sock"));
    EngineProcess next(onSocket(dir / "e.sock", dir / "logs"));
    EXPECT_NE(next.logText().find(logLine("WARN", "stale_socket_unlinked", "cleaned")), std::string::npos);
    EXPECT_TRUE(next.connect()->request("runtime/ping"));
}

TEST(Startup, PathsThatAreNotOursToRemoveStopStartUpUntouched) {
    struct Case {
        const char* why;
        std::function<void(const fs::path& dir, const fs::path& sock)> plant;
        std::string error; // after "mirel-server failed: "; "{path}" stands for the socket path
        std::function<void(const fs::path& dir, const fs::path& sock)> check;
    };
    const Case cases[] = {
        {"a folder", [](const fs::path&, const fs::path& s) { fs::create_directory(s); }, "Is a directory",
         [](const fs::path&, const fs::path& s) { EXPECT_TRUE(fs::is_directory(s)); }},
        {"a link to a file",
         [](const fs::path& d, const fs::path& s) {
             mirel::testing::writeFile(d / "precious", "keep");
             fs::create_symlink(d / "precious", s);
         },
         "socket path is a symbolic link: {path}",
         [](const fs::path& d, const fs::path& s) {
             EXPECT_TRUE(fs::is_symlink(s));
             EXPECT_EQ(mirel::testing::readFile(d / "precious"), "keep");
         }},
        {"a dangling link",
         [](const fs::path& d, const fs::path& s) { fs::create_symlink(d / "nowhere", s); },
         "socket path is a symbolic link: {path}",
         [](const fs::path& d, const fs::path& s) {
             EXPECT_TRUE(fs::is_symlink(s));
             EXPECT_FALSE(fs::exists(d / "nowhere"));
         }},
        {"a named pipe", [](const fs::path&, const fs::path& s) { ASSERT_EQ(::mkfifo(s.c_str(), 0600), 0); },
         "socket path is not a socket or regular file: {path}",
         [](const fs::path&, const fs::path& s) { EXPECT_TRUE(fs::is_fifo(s)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir("ms");
        const fs::path sock = dir / "e.sock";
        c.plant(dir.path(), sock);
        auto [status, err] = failedStart(onSocket(sock, dir / "logs"));
        EXPECT_EQ(status, 1);
        std::string want = c.error;
        if (auto at = want.find("{path}"); at != std::string::npos) {
            want.replace(at, 6, sock.string());
        }
        EXPECT_EQ(err, "mirel-server failed: " + want + "\n");
        c.check(dir.path(), sock);
    }
}

TEST(Startup, AnotherUsersFileOnThePathIsNeitherRemovedNorFollowed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a file to another user";
    }
    TempDir dir("ms");
    const fs::path sock = dir / "e.sock";
    mirel::testing::writeFile(sock, "theirs");
    ASSERT_EQ(::chown(sock.c_str(), 65534, 65534), 0);
    auto [status, err] = failedStart(onSocket(sock, dir / "logs"));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "mirel-server failed: socket path belongs to another user: " + sock.string() + "\n");
    EXPECT_EQ(mirel::testing::readFile(sock), "theirs");
}

TEST(Startup, ASocketPathTooLongForTheSystemFails) {
    TempDir dir("ms");
    const fs::path sock = dir / "never" / (std::string(120, 's') + ".sock");
    auto [status, err] = failedStart(onSocket(sock, dir / "logs"));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "mirel-server failed: socket path too long: " + sock.string() + "\n");
    EXPECT_FALSE(fs::exists(dir / "never"));
}

TEST(Startup, AnEmptySocketPathFails) {
    TempDir dir("ms");
    auto [status, err] = failedStart(onSocket("", dir / "logs"));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "mirel-server failed: socket path is empty\n");
}

TEST(Startup, AnUncreatableSocketFolderFailsWithTheReason) {
    TempDir dir("ms");
    mirel::testing::writeFile(dir / "file", "x");
    auto [status, err] = failedStart(onSocket(dir / "file" / "sub" / "e.sock", dir / "logs"));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.rfind("mirel-server failed: ", 0), 0u);
    EXPECT_GT(err.size(), std::string("mirel-server failed: \n").size());
}

TEST(Startup, AMemoryRootThatCannotBeMadeEndsStartUpAndLeavesTheSocketForTheNextStart) {
    TempDir dir("ms");
    mirel::testing::writeFile(dir / "file", "x");
    EngineProcess::Options o = onSocket(dir / "e.sock", dir / "logs");
    o.env["MIREL_MEMORY_ROOT"] = (dir / "file" / "memory").string();
    auto [status, err] = failedStart(o);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.rfind("mirel-server failed: io: ", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1);
    // It had bound and said so; the file it leaves is stale for the next start.
    EXPECT_TRUE(S_ISSOCK(modeOf(dir / "e.sock")));
    EXPECT_NE(mirel::testing::readFile(dir / "logs" / "runtime.log").find("\"server.listening\""),
              std::string::npos);

    EngineProcess next(onSocket(dir / "e.sock", dir / "logs"));
    EXPECT_NE(next.logText().find(logLine("WARN", "stale_socket_unlinked", "cleaned")), std::string::npos);
    // The store opens after the first client's handshake, by the first use
    // at the latest.
    ASSERT_TRUE(next.connect()->request("memory/journal", json::object()));
    EXPECT_TRUE(fs::is_directory(next.home() / ".mirel" / "memory"));
    EXPECT_EQ(next.stop(), 0);
}

// A memory root that cannot be made fails the start before the engine
// answers anyone, whichever client comes first: none is told the engine is
// ready.
TEST(Startup, AMemoryRootThatCannotBeMadeIsNeverAnsweredAsReady) {
    enum class First { ClosesUnsent, StaysSilent, SendsAPing };
    const struct {
        const char* name;
        First first;
    } cases[] = {
        {"a probe that connects and closes", First::ClosesUnsent},
        {"a connection that stays open silent", First::StaysSilent},
        {"a connection that sent a ping", First::SendsAPing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("fc");
        mirel::testing::writeFile(dir / "file", "x");
        EngineProcess::Options o = onSocket(dir / "e.sock", dir / "logs");
        o.env["MIREL_MEMORY_ROOT"] = (dir / "file" / "memory").string();
        o.waitUntilReady = false;
        EngineProcess engine(std::move(o));
        // The engine may have ended before a client gets through at all.
        auto connect = [&] {
            std::unique_ptr<mirel::testing::LineClient> client;
            for (int i = 0; i < 2000 && !client && engine.process().running(); ++i)
                client = engine.connect(std::chrono::milliseconds(5));
            return client;
        };
        auto first = connect();
        if (first && c.first == First::SendsAPing) {
            auto pong = first->request("runtime/ping");
            EXPECT_FALSE(pong && pong->contains("result")) << pong->dump();
        }
        if (c.first == First::ClosesUnsent)
            first.reset();
        auto launch = connect();
        if (launch) {
            auto r = launch->request("runtime/initialize", {{"clientVersion", "0.1.0"}});
            EXPECT_FALSE(r && r->contains("result")) << r->dump();
        }
        EXPECT_EQ(engine.waitForExit(), 1);
        EXPECT_EQ(engine.stderrText().rfind("mirel-server failed: io: ", 0), 0u) << engine.stderrText();
    }
}

// The first client's runtime calls may be served as they arrive, before
// its connection has a thread: lines sent at once, one split across two
// writes, another call among them and a shutdown at their end are all
// answered, in order, on the one connection.
TEST(Startup, TheFirstClientsLinesSentAtOnceAreAnsweredInOrder) {
    for (const bool withShutdown : {false, true}) {
        SCOPED_TRACE(withShutdown ? "ending with runtime/shutdown" : "a line split across writes");
        TempDir dir("fl");
        EngineProcess::Options o = onSocket(dir / "e.sock", dir / "logs");
        o.waitUntilReady = false;
        EngineProcess engine(std::move(o));
        auto client = engine.connect();
        ASSERT_TRUE(client);
        const std::string init = R"({"jsonrpc":"2.0","id":"a1","method":"runtime/initialize","params":{}})";
        const std::string ping = R"({"jsonrpc":"2.0","id":"a2","method":"runtime/ping","params":{}})";
        std::vector<std::string> ids = {"a1", "a2", "a3"};
        if (withShutdown) {
            ASSERT_TRUE(client->sendRaw(init + "\n" + ping + "\n" +
                                        R"({"jsonrpc":"2.0","id":"a3","method":"runtime/shutdown"})" + "\n"));
        } else {
            // A call that is not a runtime one leaves the rest to the
            // connection's own reader.
            ASSERT_TRUE(client->sendRaw(init + "\n" +
                                        R"({"jsonrpc":"2.0","id":"a2","method":"roster/list"})" + "\n" +
                                        R"({"jsonrpc":"2.0","id":"a3","meth)"));
            std::this_thread::sleep_for(20ms);
            ASSERT_TRUE(client->sendRaw(R"(od":"runtime/ping"})"
                                        "\n"));
        }
        for (const auto& id : ids) {
            auto answer = client->readJson();
            ASSERT_TRUE(answer) << id;
            EXPECT_EQ(answer->value("id", ""), id);
            EXPECT_TRUE(answer->contains("result")) << answer->dump();
        }
        if (withShutdown)
            EXPECT_EQ(engine.waitForExit(), 0);
    }
}

TEST(Startup, AServingEngineHasLoadedNoNetworkLibrary) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the engine is not dumpable: only root may read its memory map";
    }
    // The model client's libraries are opened by the first model request.
    EngineProcess engine;
    const std::string maps =
        mirel::testing::readFile("/proc/" + std::to_string(engine.process().pid()) + "/maps");
    EXPECT_NE(maps.find("libc.so"), std::string::npos); // the map was read
    EXPECT_EQ(maps.find("libcurl"), std::string::npos);
    EXPECT_EQ(maps.find("libssl"), std::string::npos);
}

TEST(Startup, AnUnusableLogFolderDoesNotStopTheEngine) {
    TempDir dir("ms");
    mirel::testing::writeFile(dir / "file", "x");
    EngineProcess engine(onSocket(dir / "e.sock", dir / "file" / "logs"));
    auto r = engine.connect()->request("runtime/initialize");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["result"]["engineKind"], "mirel-server");
    EXPECT_EQ(engine.stop(), 0);
}

TEST(Peers, AConnectionFromAnotherUserIsClosedAndLogged) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the engine as another user";
    }
    // The engine runs as "nobody"; this test's root client is the stranger.
    TempDir dir("ms");
    ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
    EngineProcess::Options o = onSocket(dir / "e.sock", dir / "logs");
    o.env["HOME"] = dir.path().string();
    o.launcher = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    o.waitUntilReady = false; // it answers nobody but "nobody"
    EngineProcess engine(o);
    ASSERT_TRUE(mirel::testing::waitForPath(engine.socketPath(), 15s));
    auto client = engine.connect();
    ASSERT_TRUE(client);
    (void)client->sendLine(R"({"id":"a","method":"runtime/ping"})");
    EXPECT_TRUE(client->waitForClose());
    EXPECT_FALSE(client->readLine(50ms));
    // The refusal is logged before the connection closes, and nothing was
    // read from the stranger.
    const std::string log = engine.logText();
    EXPECT_NE(log.find(logLine("WARN", "peer.rejected", "uid=0")), std::string::npos) << log;
    EXPECT_EQ(log.find("handshake"), std::string::npos);
    EXPECT_TRUE(engine.process().running());
}

TEST(Peers, RunningOutOfDescriptorsBacksOffAndRecovers) {
    // So few descriptors that a handful of clients exhausts them (beside
    // what the engine holds for itself: its listener, memory store with the
    // lock of its folder, home lock and signal counter).
    EngineProcess::Options o;
    o.launcher = {"/usr/bin/prlimit", "--nofile=15:15", "--"};
    EngineProcess engine(o);
    std::vector<std::unique_ptr<mirel::testing::LineClient>> crowd;
    for (int i = 0; i < 12; ++i) {
        crowd.push_back(engine.connect());
        ASSERT_TRUE(crowd.back());
    }
    // Once the crowd leaves, the engine serves again. A client that arrives
    // while the last descriptors are still being released may be closed
    // unanswered, so a client asks again until it is served.
    crowd.clear();
    auto pingUntilServed = [&] {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto client = engine.connect();
            if (auto r = client ? client->request("runtime/ping", json::object(), 10s) : std::nullopt) {
                return (*r)["result"]["ok"] == true;
            }
        }
        return false;
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(pingUntilServed());
    }
    EXPECT_TRUE(engine.process().running());
    EXPECT_EQ(engine.stop(), 0);
}
