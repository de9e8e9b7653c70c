// Writes the list of functions the engine runs from exec to idle, the order
// its link lays the front of the text out in (mirel-server/startup-order.txt).
//
// The engine runs under callgrind twice for each kind (the default and
// --qex-base), as on the first start and on every later one: a new HOME,
// then the same HOME again. Each run answers
// runtime/initialize, is left without a client until it has opened its
// memory store, and is shut down. Every function of the executable that ran
// an instruction is listed, by its symbol name, one a line.
//
// Usage: engine_link_order <out file> [engine executable]
// Needs valgrind on PATH. Run it again after changes that move the start-up
// path; a stale list still links (names it no longer finds are skipped), it
// only packs less.
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <spawn.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "TempDir.h"

namespace {

int connectTo(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends one request line and reads up to the answer's line feed.
bool exchange(int fd, const std::string& line) {
    const std::string out = line + "\n";
    if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
        return false;
    std::string in;
    char buf[4096];
    while (in.find('\n') == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        in.append(buf, static_cast<size_t>(n));
    }
    return true;
}

// One engine run under callgrind in `home`, its profile written to `profile`.
bool profileOnce(const std::string& engine, bool qexBase, const mirel::testing::TempDir& home,
                 const std::string& profile) {
    const std::string sock = (home / "e.sock").string();
    std::vector<std::string> argv = {
        "valgrind", "--tool=callgrind", "--demangle=no", "-q", "--callgrind-out-file=" + profile, engine};
    if (qexBase)
        argv.push_back("--qex-base");
    std::vector<std::string> env = {"HOME=" + home.path().string(), "MIREL_SOCKET_PATH=" + sock,
                                    "MIREL_LOG_DIR=" + (home / "logs").string()};
    if (const char* path = std::getenv("PATH"))
        env.push_back(std::string("PATH=") + path);
    std::vector<char*> argvp, envp;
    for (auto& a : argv)
        argvp.push_back(a.data());
    argvp.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "valgrind", nullptr, nullptr, argvp.data(), envp.data()) != 0) {
        std::fprintf(stderr, "cannot start valgrind\n");
        return false;
    }
    // Under callgrind the engine runs some fifty times slower than alone.
    int fd = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((fd = connectTo(sock)) < 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    bool ok =
        fd >= 0 && exchange(fd, R"({"jsonrpc":"2.0","id":"o1","method":"runtime/initialize","params":{}})");
    if (fd >= 0)
        ::close(fd);
    if (ok) {
        // The memory store opens once the engine has gone 100 ms (of its own,
        // slowed time) without a client.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        fd = connectTo(sock);
        ok =
            fd >= 0 && exchange(fd, R"({"jsonrpc":"2.0","id":"o2","method":"runtime/shutdown","params":{}})");
        if (fd >= 0)
            ::close(fd);
    }
    if (!ok)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The functions of `object` (a path) that callgrind's profile saw run.
// Names and objects are compressed in the file: "fn=(7) name" the first
// time, "fn=(7)" after; a cost line belongs to the last "fn=".
void collect(const std::string& profile, const std::string& object, std::set<std::string>& out) {
    std::ifstream in(profile);
    static const std::regex entry(R"(^(ob|fn|cob|cfn)=\((\d+)\)(?: (.*))?$)");
    std::map<std::string, std::string> objects, functions;
    std::string line, currentObject;
    std::smatch m;
    while (std::getline(in, line)) {
        if (!std::regex_match(line, m, entry))
            continue;
        const std::string kind = m[1], id = m[2];
        auto& names = kind == "ob" || kind == "cob" ? objects : functions;
        if (m[3].matched)
            names[id] = m[3];
        if (kind == "ob") {
            currentObject = objects[id];
        } else if (kind == "fn" && currentObject == object) {
            const std::string& name = functions[id];
            // "0x..." and "(below main)" are callgrind's names for code
            // without a symbol.
            if (!name.empty() && name[0] != '(' && name.rfind("0x", 0) != 0)
                out.insert(name);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <out file> [engine executable]\n", argv[0]);
        return 2;
    }
    const std::string engine = argc > 2 ? argv[2] : MIREL_SERVER_BUILD_PATH;
    char resolved[PATH_MAX];
    if (::realpath(engine.c_str(), resolved) == nullptr) {
        std::fprintf(stderr, "no engine at %s\n", engine.c_str());
        return 1;
    }
    mirel::testing::TempDir work("lo");
    // The default kind's functions first, then those only the qex-base kind
    // runs: each kind's start-up code stays packed.
    std::set<std::string> byKind[2];
    std::optional<mirel::testing::TempDir> home;
    for (int run = 0; run < 4; ++run) {
        const bool qexBase = run >= 2;
        if (run % 2 == 0)
            home.emplace("lh");
        const std::string profile = (work / ("callgrind." + std::to_string(run))).string();
        if (!profileOnce(resolved, qexBase, *home, profile)) {
            std::fprintf(stderr, "the engine run under callgrind failed\n");
            return 1;
        }
        collect(profile, resolved, byKind[qexBase ? 1 : 0]);
    }
    if (byKind[0].empty()) {
        std::fprintf(stderr, "the profiles name no function of %s\n", resolved);
        return 1;
    }
    std::ofstream out(argv[1]);
    out << "# The functions the engine runs from exec to idle (start, the first answer,\n"
           "# opening the memory store), which the link lays out together at the front\n"
           "# of the text: the default kind's, then those only --qex-base adds.\n"
           "# Written by bench/tools/engine_link_order.cpp; not edited by hand.\n";
    size_t count = byKind[0].size();
    for (const auto& name : byKind[0])
        out << name << '\n';
    out << "# --qex-base\n";
    for (const auto& name : byKind[1])
        if (!byKind[0].count(name)) {
            out << name << '\n';
            ++count;
        }
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%zu functions written to %s\n", count, argv[1]);
    return 0;
}
