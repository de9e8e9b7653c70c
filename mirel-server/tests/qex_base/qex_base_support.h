#pragma once

// The qex-base kind on a home folder of the test's own, so that one engine
// can be stopped (or killed) and the next one started on the same files.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "EngineProcess.h"
#include "ScriptedModelServer.h"
#include "TempDir.h"

namespace qex_test {

using mirel::testing::EngineProcess;
using mirel::testing::LineClient;
using nlohmann::json;
using namespace std::chrono_literals;

class QexBaseEngine : public ::testing::Test {
protected:
    // Starts an engine on `home`: the qex-base kind unless `plain`, handed
    // `launchToken` as the application hands its engine one.
    std::unique_ptr<EngineProcess> start(bool plain = false,
                                         std::map<std::string, std::optional<std::string>> env = {},
                                         std::optional<std::string> launchToken = std::nullopt) {
        EngineProcess::Options o;
        o.launchToken = std::move(launchToken);
        o.env["HOME"] = home.path().string();
        o.env["MIREL_LLM_BASE_URL"] = model.baseUrl();
        for (auto& [k, v] : env) {
            o.env[k] = v;
        }
        if (!plain) {
            o.arguments = {"--qex-base"};
        }
        return std::make_unique<EngineProcess>(std::move(o));
    }

    std::filesystem::path engineHome() const { return home.path() / ".mirel"; }
    std::filesystem::path rosterFile() const { return engineHome() / "roster.json"; }

    // The result of `method`, failing the test on an error answer.
    static json call(LineClient& c, const std::string& method, const json& params = json::object()) {
        auto r = c.request(method, params);
        EXPECT_TRUE(r && r->contains("result")) << method << ": " << (r ? r->dump() : "no answer");
        return r && r->contains("result") ? (*r)["result"] : json();
    }

    // The error object of `method`, failing the test on a success.
    static json callError(LineClient& c, const std::string& method, const json& params) {
        auto r = c.request(method, params);
        EXPECT_TRUE(r && r->contains("error")) << method << ": " << (r ? r->dump() : "no answer");
        return r && r->contains("error") ? (*r)["error"] : json();
    }

    // A new bot; its session id.
    static std::string newBot(LineClient& c, const std::string& id, const std::string& kind = "single",
                              const json& workspaceId = nullptr) {
        json r = call(c, "roster/upsertBot",
                      {{"id", id}, {"name", id + " name"}, {"kind", kind}, {"workspaceId", workspaceId}});
        return r.value("sessionId", "");
    }

    // A launch token for start().
    static constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

    mirel::testing::TempDir home{"qh"};
    mirel::testing::ScriptedModelServer model;
};

// Sends a turn and reads its notifications to its final one, answering
// every approval request with `decision`; every line of the turn, in order.
inline std::vector<json> runTurn(LineClient& c, const json& params, const std::string& decision = "deny",
                                 std::chrono::milliseconds timeout = 30s) {
    std::vector<json> lines;
    auto resp = c.request("turn/send", params);
    EXPECT_TRUE(resp && resp->contains("result")) << (resp ? resp->dump() : "no answer");
    if (!resp || !resp->contains("result")) {
        return lines;
    }
    const std::string id = (*resp)["result"]["turnId"];
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        auto line = c.readJson(timeout);
        if (!line) {
            break;
        }
        const std::string method = line->value("method", "");
        if (method == "approval/request") {
            c.send({{"jsonrpc", "2.0"}, {"id", (*line)["id"]}, {"result", {{"decision", decision}}}});
            lines.push_back(*line);
            continue;
        }
        if (!line->contains("params") || (*line)["params"].value("turnId", "") != id) {
            continue;
        }
        lines.push_back(*line);
        if (method == "turn.done" || method == "turn.stopped" || method == "turn.failed") {
            break;
        }
    }
    return lines;
}

// The concatenated deltas of a turn's lines.
inline std::string replyText(const std::vector<json>& lines) {
    std::string out;
    for (const auto& l : lines) {
        if (l.value("method", "") == "turn.stream.delta") {
            out += l["params"].value("delta", "");
        }
    }
    return out;
}

} // namespace qex_test
