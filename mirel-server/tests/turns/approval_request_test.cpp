// The engine's approval question over a real socket pair: ids, answer
// routing, refusals and the bounded wait.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "rpc/approval_request.h"

using namespace mirel_server::rpc;
using mirel_server::tools::approval::Decision;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The engine's side of a connection and the client's end of the socket.
struct Pair {
    int client = -1;
    std::shared_ptr<Connection> conn;
    Pair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        client = fds[0];
        conn = std::make_shared<Connection>(fds[1]);
    }
    ~Pair() {
        if (client >= 0)
            ::close(client);
    }
    // The next line the engine wrote.
    json readLine() {
        std::string line;
        char c;
        while (true) {
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0)
                return nullptr;
            if (::read(client, &c, 1) != 1)
                return nullptr;
            if (c == '\n')
                return json::parse(line);
            line += c;
        }
    }
};

} // namespace

TEST(ApprovalRequest, AnswersAreRoutedByIdAndRead) {
    struct Case {
        json answer; // the client's whole answer line, "id" added
        Decision decision;
    } cases[] = {
        {{{"result", {{"decision", "once"}}}}, Decision::Once},
        {{{"result", {{"decision", "always"}}}}, Decision::Always},
        {{{"result", {{"decision", "cancelled"}}}}, Decision::Cancelled},
        {{{"result", {{"decision", "deny"}}}}, Decision::Deny},
        {{{"result", {{"decision", "ONCE"}}}}, Decision::Deny},
        {{{"result", {{"decision", 1}}}}, Decision::Deny},
        {{{"result", json::object()}}, Decision::Deny},
        {{{"decision", "always"}}, Decision::Always},
        {{{"error", {{"code", "NOT_SUPPORTED"}, {"message", "x"}, {"retryable", false}}}}, Decision::Deny},
    };
    Pair pair;
    auto approver = std::make_shared<ConnectionApprover>(pair.conn, 10s);
    int n = 0;
    for (const auto& c : cases) {
        auto asked =
            std::async(std::launch::async, [&] { return approver->request("bash", "ls -la", "/ws"); });
        json req = pair.readLine();
        ++n;
        EXPECT_EQ(
            req.dump(),
            R"({"id":"srv_)" + std::to_string(n) +
                R"(","jsonrpc":"2.0","method":"approval/request","params":{"commandPreview":"ls -la","toolName":"bash"}})");
        // An answer for an id nobody waits for changes nothing.
        pair.conn->pending().route("srv_999", {{"result", {{"decision", "once"}}}});
        json answer = c.answer;
        answer["id"] = req["id"];
        answer["jsonrpc"] = "2.0";
        pair.conn->pending().route(req["id"].get<std::string>(), answer);
        EXPECT_EQ(asked.get(), c.decision) << c.answer.dump();
    }
    // A second connection counts from 1 again.
    Pair other;
    ConnectionApprover second(other.conn, 10s);
    auto asked = std::async(std::launch::async, [&] { return second.request("write_file", "a.txt", "/ws"); });
    json req = other.readLine();
    EXPECT_EQ(req["id"], "srv_1");
    other.conn->pending().route("srv_1", {{"id", "srv_1"}, {"result", {{"decision", "once"}}}});
    EXPECT_EQ(asked.get(), Decision::Once);
}

TEST(ApprovalRequest, RefusedWithoutAnswerWriterOrConnection) {
    {
        // No answer within the wait; a late one is dropped.
        Pair pair;
        ConnectionApprover approver(pair.conn, 100ms);
        EXPECT_EQ(approver.request("bash", "x", "/ws"), Decision::Deny);
        json req = pair.readLine();
        pair.conn->pending().route(req["id"].get<std::string>(), {{"result", {{"decision", "once"}}}});
    }
    {
        // The client has gone: the question cannot be written.
        Pair pair;
        ::close(pair.client);
        pair.client = -1;
        ConnectionApprover approver(pair.conn, 10s);
        EXPECT_EQ(approver.request("bash", "x", "/ws"), Decision::Deny);
    }
    {
        // The connection object itself is gone.
        Pair pair;
        ConnectionApprover approver(pair.conn, 10s);
        pair.conn.reset();
        EXPECT_EQ(approver.request("bash", "x", "/ws"), Decision::Deny);
        EXPECT_FALSE(approver.is_granted("bash", "/ws"));
    }
}
