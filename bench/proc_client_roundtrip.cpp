// The application's connection stack against the real engine process:
//
//   ping     runtime/ping round trips on one persistent connection
//            (p50 and p99 of single round trips, microseconds)
//   deltas   one turn whose reply is `deltas` text chunks, streamed by a
//            scripted model server through the engine, the socket
//            transport and the turn coordinator into the session store
//            (deltas per second, from send to the finished reply)
//
// Usage: bench_proc_client_roundtrip [pings=20000] [deltas=50000] [runs=3]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Chat/ChatTurnCoordinator.h"
#include "Chat/UdsChatEngineTransport.h"
#include "EngineProcess.h"
#include "Protocol/RpcEnvelope.h"
#include "Protocol/RuntimeResults.h"
#include "ScriptedModelServer.h"
#include "TempDir.h"
#include "Transport/PersistentUDSClient.h"

using namespace mirel;
using Clock = std::chrono::steady_clock;

namespace {

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    return v[i];
}

void pings(size_t count) {
    mirel::testing::EngineProcess engine;
    auto client = PersistentUDSClient::make(QString::fromStdString(engine.socketPath()), nullptr);
    client->connect();
    for (int i = 0; i < 200; ++i) { // warm-up
        (void)client->request<EmptyParams, PingResult>(QStringLiteral("runtime/ping"), EmptyParams{});
    }
    std::vector<double> us;
    us.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const auto t0 = Clock::now();
        (void)client->request<EmptyParams, PingResult>(QStringLiteral("runtime/ping"), EmptyParams{});
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    client->disconnect();
    std::printf("ping round trip   n=%zu  p50 %.1f us  p99 %.1f us  max %.1f us\n", count,
                percentile(us, 0.50), percentile(us, 0.99), percentile(us, 1.0));
}

void deltas(size_t count, int runs) {
    mirel::testing::ScriptedModelServer model;
    mirel::testing::EngineProcess::Options o;
    o.env["MIREL_LLM_BASE_URL"] = model.baseUrl();
    mirel::testing::EngineProcess engine(o);
    mirel::testing::TempDir workspace("bw");
    auto transport = UdsChatEngineTransport::make(QString::fromStdString(engine.socketPath()), nullptr,
                                                  nullptr, QString::fromStdString(workspace.path().string()));
    transport->sessionIdProvider = [] { return QStringLiteral("bench"); };
    auto approvals = std::make_shared<ApprovalDecisionWaiter>();
    for (int run = 0; run < runs; ++run) {
        auto store = std::make_shared<ChatSessionStore>();
        ChatTurnCoordinator coordinator(store, transport, nullptr, approvals);
        model.enqueue(
            mirel::testing::ModelScript().generated(count, [](size_t) { return std::string("xy"); }).done());
        const auto t0 = Clock::now();
        coordinator.send(QStringLiteral("go"));
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        const auto messages = store->messages();
        const bool whole = messages.size() == 2 && messages[1].status == ChatMessageStatus::done &&
                           static_cast<size_t>(messages[1].text.size()) == 2 * count;
        std::printf("deltas into store run %d  n=%zu  %.3f s  %.0f deltas/s%s\n", run + 1, count, s,
                    static_cast<double>(count) / s, whole ? "" : "  (reply incomplete!)");
    }
}

} // namespace

int main(int argc, char** argv) {
    const size_t pingCount = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
    const size_t deltaCount = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 50000;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    pings(pingCount);
    deltas(deltaCount, runs);
    return 0;
}
