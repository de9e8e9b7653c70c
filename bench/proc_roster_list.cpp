// "roster/list" of the qex-base kind with 1,000 bots (a roster of ten
// workspaces, twenty tags and a group per hundred bots), timed over one
// persistent connection from the request's first byte to its answer's line
// feed, right after a change (one bot's colour) and on an unchanged roster.
// Usage: bench_proc_roster_list [requests=2000]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BenchFigures.h"
#include "EngineProcess.h"

using mirel::bench::Clock;
using mirel::bench::percentile;
using nlohmann::json;

namespace {

bool ok(const std::optional<json>& r) {
    return r && r->contains("result");
}

} // namespace

int main(int argc, char** argv) {
    const int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    mirel::testing::EngineProcess::Options o;
    o.arguments = {"--qex-base"};
    mirel::testing::EngineProcess engine(o);
    auto c = engine.connect();
    if (!c) {
        std::fprintf(stderr, "no connection\n");
        return 1;
    }
    for (int w = 0; w < 10; ++w) {
        ok(c->request("roster/upsertWorkspace", {{"id", "w" + std::to_string(w)},
                                                 {"name", "Workspace " + std::to_string(w)},
                                                 {"path", "/tmp/w" + std::to_string(w)},
                                                 {"isDefault", false}}));
    }
    for (int i = 0; i < 1000; ++i) {
        const bool group = i % 100 == 99;
        json tags = json::array({"tag" + std::to_string(i % 20)});
        if (!ok(c->request("roster/upsertBot", {{"id", "bot-" + std::to_string(i)},
                                                {"name", "机器人 " + std::to_string(i)},
                                                {"kind", group ? "group" : "single"},
                                                {"workspaceId", "w" + std::to_string(i % 10)},
                                                {"iconColor", "#8E8E93"},
                                                {"tags", tags},
                                                {"lastActiveAt", 1700000000000 + i}}))) {
            std::fprintf(stderr, "upsert %d failed\n", i);
            return 1;
        }
        if (group) {
            json members = json::array();
            for (int m = i - 99; m < i; m += 33) {
                members.push_back({{"botId", "bot-" + std::to_string(m)}});
            }
            ok(c->request(
                "roster/setGroupMembers",
                {{"groupId", "bot-" + std::to_string(i)}, {"members", members}, {"replyMode", "all"}}));
        }
    }

    // Timed on a connection of its own, which hears none of the setup's
    // notifications: one raw request line and its answer line, the client
    // parsing nothing while the clock runs.
    auto timer = engine.connect();
    auto timed = [&](const std::string& id, std::string& answer) {
        const std::string line =
            R"({"jsonrpc":"2.0","id":")" + id + R"(","method":"roster/list","params":{}})";
        const auto t0 = Clock::now();
        timer->sendLine(line);
        auto a = timer->readLine();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        answer = a.value_or("");
        return ms;
    };
    std::string answer;
    std::vector<double> cold, warm;
    // Right after a change (one bot's colour).
    for (int i = 0; i < 50; ++i) {
        ok(c->request("roster/upsertBot",
                      {{"id", "bot-1"}, {"name", "机器人 1"}, {"iconColor", i % 2 ? "#FF0000" : "#00FF00"}}));
        cold.push_back(timed("c" + std::to_string(i), answer));
        json r = json::parse(answer, nullptr, false);
        if (r.is_discarded() || r["result"]["bots"].size() != 1000) {
            std::fprintf(stderr, "bad list\n");
            return 1;
        }
    }
    for (int i = 0; i < requests; ++i) {
        warm.push_back(timed("l" + std::to_string(i), answer));
        if (answer.empty()) {
            std::fprintf(stderr, "no answer\n");
            return 1;
        }
    }
    const size_t bytes = answer.size();
    engine.stop();

    std::printf("roster/list, 1000 bots, %zu bytes per answer\n", bytes);
    std::printf("%-28s %6s %10s %10s %10s\n", "case", "n", "p50 ms", "p99 ms", "max ms");
    std::printf("%-28s %6zu %10.3f %10.3f %10.3f\n", "right after a change", cold.size(),
                percentile(cold, 0.5), percentile(cold, 0.99), percentile(cold, 1.0));
    std::printf("%-28s %6zu %10.3f %10.3f %10.3f\n", "unchanged roster", warm.size(), percentile(warm, 0.5),
                percentile(warm, 0.99), percentile(warm, 1.0));
    std::printf("target: p99 under 2 ms   %s\n",
                mirel::bench::verdict(percentile(cold, 0.99) < 2 && percentile(warm, 0.99) < 2).c_str());
    return 0;
}
