// How long an engine lives: one engine per engine home, an engine that
// follows the application that started it ends when that process dies, and
// the arguments the application passes (or leaves out).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "EngineProcess.h"
#include "Wait.h"

using mirel::testing::ChildProcess;
using mirel::testing::EngineProcess;
using mirel::testing::TempDir;
using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

bool alive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

EngineProcess::Options onHome(const fs::path& home, const std::string& socketName) {
    EngineProcess::Options o;
    o.env["HOME"] = home.string();
    o.env["MIREL_SOCKET_PATH"] = (home / socketName).string();
    o.env["MIREL_LOG_DIR"] = (home / "logs").string();
    return o;
}

} // namespace

TEST(EngineLifetime, ASecondEngineOnTheSameEngineHomeRefusesToStart) {
    TempDir home("el");
    auto first = std::make_unique<EngineProcess>(onHome(home.path(), "a.sock"));
    for (const char* kind : {"", "--qex-base"}) {
        SCOPED_TRACE(kind);
        EngineProcess::Options o = onHome(home.path(), "b.sock");
        if (*kind)
            o.arguments = {kind};
        o.waitUntilReady = false;
        EngineProcess second(std::move(o));
        EXPECT_EQ(second.waitForExit(), 1);
        EXPECT_EQ(second.stderrText(), "mirel-server failed: another engine is already running on this "
                                       "engine home (pid " +
                                           std::to_string(first->process().pid()) + ")\n");
        EXPECT_FALSE(fs::exists(home.path() / "b.sock"));
    }
    EXPECT_TRUE(first->connect()->request("runtime/ping"));
    // Once the first has gone (even killed), the home is free again; the
    // number it left is replaced whole, even when it was the longer one.
    first->kill();
    first.reset();
    mirel::testing::writeFile(home.path() / ".mirel" / "engine.lock", "4194304123\n");
    EngineProcess next(onHome(home.path(), "b.sock"));
    EXPECT_TRUE(next.connect()->request("runtime/ping"));
    EngineProcess::Options o = onHome(home.path(), "c.sock");
    o.waitUntilReady = false;
    EngineProcess third(std::move(o));
    EXPECT_EQ(third.waitForExit(), 1);
    EXPECT_EQ(third.stderrText(), "mirel-server failed: another engine is already running on this "
                                  "engine home (pid " +
                                      std::to_string(next.process().pid()) + ")\n");
}

TEST(EngineLifetime, AnEngineHomeWithoutALockIsRefused) {
    struct Case {
        const char* why;
        std::function<void(const fs::path& engineHome)> plant;
        const char* error; // after "engine lock <lock file>: "
    };
    const Case cases[] = {
        {"a folder at the lock's name", [](const fs::path& h) { fs::create_directories(h / "engine.lock"); },
         "Is a directory"},
        {"a link at the lock's name",
         [](const fs::path& h) {
             fs::create_directories(h);
             mirel::testing::writeFile(h / "elsewhere", "");
             fs::create_symlink(h / "elsewhere", h / "engine.lock");
         },
         "Too many levels of symbolic links"},
        {"a dangling link at the lock's name",
         [](const fs::path& h) {
             fs::create_directories(h);
             fs::create_symlink(h / "nowhere", h / "engine.lock");
         },
         "Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir home("el");
        c.plant(home.path() / ".mirel");
        EngineProcess::Options o = onHome(home.path(), "a.sock");
        o.waitUntilReady = false;
        EngineProcess engine(std::move(o));
        EXPECT_EQ(engine.waitForExit(), 1);
        EXPECT_EQ(engine.stderrText(), "mirel-server failed: engine lock " +
                                           (home.path() / ".mirel" / "engine.lock").string() + ": " +
                                           c.error + "\n");
        EXPECT_FALSE(fs::exists(home.path() / "a.sock"));
    }
    // An engine home that cannot be made.
    TempDir home("el");
    mirel::testing::writeFile(home.path() / ".mirel", "a file");
    EngineProcess::Options o = onHome(home.path(), "a.sock");
    o.waitUntilReady = false;
    EngineProcess engine(std::move(o));
    EXPECT_EQ(engine.waitForExit(), 1);
    EXPECT_EQ(
        engine.stderrText().rfind("mirel-server failed: engine home " + (home.path() / ".mirel").string(), 0),
        0u)
        << engine.stderrText();
}

TEST(EngineLifetime, ALockFileDeletedOrReplacedWhileTheEngineRunsIsTakenAgainOrEndsTheEngine) {
    TempDir home("el");
    const fs::path lock = home.path() / ".mirel" / "engine.lock";
    EngineProcess first(onHome(home.path(), "a.sock"));
    const std::string firstPid = std::to_string(first.process().pid());
    auto secondIsRefused = [&] {
        EngineProcess::Options o = onHome(home.path(), "b.sock");
        o.waitUntilReady = false;
        EngineProcess second(std::move(o));
        EXPECT_EQ(second.waitForExit(), 1);
        EXPECT_EQ(second.stderrText(), "mirel-server failed: another engine is already running on this "
                                       "engine home (pid " +
                                           firstPid + ")\n");
    };
    // Deleted, then replaced by a file of its own: each time the engine
    // locks what the name names again before a second engine can.
    for (const char* how : {"deleted", "replaced"}) {
        SCOPED_TRACE(how);
        if (std::string(how) == "deleted") {
            fs::remove(lock);
        } else {
            mirel::testing::writeFile(home.path() / "other", "");
            fs::rename(home.path() / "other", lock);
        }
        EXPECT_TRUE(mirel::testing::waitUntil(
            [&] { return fs::exists(lock) && mirel::testing::readFile(lock) == firstPid + "\n"; }));
        secondIsRefused();
        EXPECT_TRUE(first.connect()->request("runtime/ping"));
    }
    EXPECT_NE(first.logText().find(R"("event":"engine_lock.restored")"), std::string::npos);

    // Replaced by a file someone else holds locked: the engine can no longer
    // keep others off its home and stops.
    mirel::testing::writeFile(home.path() / "held", "");
    const int held = ::open((home.path() / "held").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    fs::rename(home.path() / "held", lock);
    EXPECT_EQ(first.waitForExit(), 1);
    EXPECT_EQ(first.stderrText(), "mirel-server failed: another engine took the lock of this engine home\n");
    EXPECT_NE(first.logText().find(R"("level":"ERROR","module":"runtime.uds","event":"engine_lock.lost")"),
              std::string::npos);
    ::close(held);
}

TEST(EngineLifetime, AnEngineEndsInOrderWhenTheProcessThatStartedItDies) {
    TempDir home("el");
    // A stand-in for the application: it starts the engine naming itself as
    // the parent, then waits until it is killed.
    ChildProcess::Options app;
    app.argv = {"/bin/sh", "-c",
                std::string(MIREL_SERVER_BUILD_PATH) +
                    " --parent-pid $$ & echo $! > engine.pid; exec sleep 300"};
    app.env = {{"HOME", home.path().string()},
               {"MIREL_SOCKET_PATH", (home.path() / "e.sock").string()},
               {"MIREL_LOG_DIR", (home.path() / "logs").string()},
               {"MIREL_HOME", std::nullopt},
               {"MIREL_MEMORY_ROOT", std::nullopt},
               {"XDG_STATE_HOME", std::nullopt}};
    app.workingDirectory = home.path().string();
    ChildProcess parent(app);
    ASSERT_TRUE(mirel::testing::waitForPath((home.path() / "e.sock").string(), 15s));
    // The shell writes the engine's pid after starting it, so the socket can
    // appear first: wait for the whole line.
    std::string pidLine;
    ASSERT_TRUE(mirel::testing::waitUntil(
        [&] {
            std::error_code ec;
            if (!fs::exists(home.path() / "engine.pid", ec))
                return false;
            pidLine = mirel::testing::readFile(home.path() / "engine.pid");
            return !pidLine.empty() && pidLine.back() == '\n';
        },
        15s));
    const pid_t engine = std::stoi(pidLine);
    auto client = mirel::testing::LineClient::connect((home.path() / "e.sock").string());
    ASSERT_TRUE(client && client->request("runtime/ping"));

    ::kill(parent.pid(), SIGKILL);
    EXPECT_TRUE(mirel::testing::waitUntil([&] { return !alive(engine); }, 15s)) << "the engine outlived it";
    const std::string log = mirel::testing::readFile(home.path() / "logs" / "runtime.log");
    EXPECT_NE(log.find(R"("event":"server.stopped","extra":"graceful")"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(home.path() / "e.sock"));
}

TEST(EngineLifetime, AnEngineWhoseParentIsAlreadyGoneDoesNotStart) {
    EngineProcess::Options o;
    // The engine's parent is this test, never process 1.
    o.arguments = {"--parent-pid", "1"};
    o.waitUntilReady = false;
    EngineProcess engine(std::move(o));
    EXPECT_EQ(engine.waitForExit(), 1);
    EXPECT_EQ(engine.stderrText(),
              "mirel-server failed: the process that started the engine (pid 1) is no longer its parent\n");
    EXPECT_FALSE(fs::exists(engine.socketPath()));
}

TEST(EngineLifetime, ArgumentsTheEngineTakesAndIgnores) {
    {
        // Its true parent, a token and an argument of some later version.
        EngineProcess::Options o;
        o.arguments = {"--parent-pid", std::to_string(::getpid()), "--some-later-flag"};
        o.launchToken = std::string(64, 'a');
        EngineProcess engine(std::move(o));
        EXPECT_TRUE(engine.connectProven());
    }
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> token; // on descriptor 3, named by the helper
        const char* error;
    };
    const Case cases[] = {
        {{"--parent-pid"}, std::nullopt, "--parent-pid: expected a process id"},
        {{"--parent-pid", "-4"}, std::nullopt, "--parent-pid: expected a process id"},
        {{"--launch-token-fd"}, std::nullopt, "--launch-token-fd: expected a descriptor number"},
        {{}, std::string(31, 'a'), "launch token: expected 32 to 128 hex digits"},
        {{}, std::string(129, 'a'), "launch token: expected 32 to 128 hex digits"},
        {{}, std::string(40, 'g'), "launch token: expected 32 to 128 hex digits"},
        {{"--launch-token-fd", "9"},
         std::nullopt,
         "launch token: cannot read its descriptor: Bad file descriptor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EngineProcess::Options o;
        o.arguments = c.arguments;
        o.waitUntilReady = false;
        o.launchToken = c.token;
        EngineProcess engine(std::move(o));
        EXPECT_EQ(engine.waitForExit(), 1);
        EXPECT_EQ(engine.stderrText(), std::string("mirel-server failed: ") + c.error + "\n");
    }
}

TEST(EngineLifetime, AProvenConnectionNeedsTheEnginesOwnToken) {
    const std::string token = "00112233445566778899aabbccddeeff";
    EngineProcess with([&] {
        EngineProcess::Options o;
        o.launchToken = token;
        return o;
    }());
    EngineProcess without;
    struct Case {
        EngineProcess* engine;
        json presented;
        bool accepted;
    };
    const Case cases[] = {
        {&with, token, true},         {&with, "00112233445566778899AABBCCDDEEFF", false},
        {&with, token + "00", false}, {&with, token.substr(1), false},
        {&with, 12, false},           {&without, token, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.presented.dump());
        auto client = c.engine->connect();
        auto r = client->request("runtime/initialize", {{"launchToken", c.presented}});
        ASSERT_TRUE(r);
        if (c.accepted) {
            EXPECT_EQ((*r)["result"]["protocolVersion"], "1.0");
        } else {
            EXPECT_EQ((*r)["error"]["code"], "INVALID_PARAMS") << r->dump();
        }
        // The connection goes on either way.
        EXPECT_TRUE(client->request("runtime/ping"));
    }
    EXPECT_EQ(with.logText().find(token), std::string::npos);
}

TEST(EngineLifetime, TheRightTokenFromAnyOtherProcessProvesNothing) {
    // Another process of the same user that found the token (in memory, say)
    // presents it: the answer is the one a wrong token gets.
    const std::string token = "00112233445566778899aabbccddeeff";
    EngineProcess::Options o;
    o.launchToken = token;
    EngineProcess engine(std::move(o));
    const std::string request = json({{"jsonrpc", "2.0"},
                                      {"id", "x"},
                                      {"method", "runtime/initialize"},
                                      {"params", {{"launchToken", token}}}})
                                    .dump();
    ChildProcess::Options peer;
    peer.argv = {"/usr/bin/perl",
                 "-MIO::Socket::UNIX",
                 "-e",
                 "my $s = IO::Socket::UNIX->new(Peer => $ARGV[0]) or die; print $s $ARGV[1], \"\\n\"; "
                 "print scalar(<$s>);",
                 engine.socketPath(),
                 request};
    ChildProcess other(peer);
    ASSERT_EQ(other.waitFor(10s), 0);
    const json answer = json::parse(other.stdoutText());
    EXPECT_EQ(answer["error"]["code"], "INVALID_PARAMS") << answer.dump();
    EXPECT_EQ(answer["error"]["message"], "launchToken: not this engine's launch token");
    EXPECT_NE(engine.logText().find(R"("event":"handshake.peer_refused")"), std::string::npos);
    // From the application's own process the same token proves the connection.
    EXPECT_TRUE(engine.connectProven());
}
