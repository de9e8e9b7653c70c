// Memory in chat turns through the real engine: what the scripted model
// server receives as the prompt of consecutive turns, and the memory tools
// writing to and reading from the real store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "EngineProcess.h"
#include "ScriptedModelServer.h"

using namespace mirel::testing;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

class MemoryTurns : public ::testing::Test {
protected:
    MemoryTurns() : engine(options()) {}

    EngineProcess::Options options() {
        model.setDefault(ModelScript::text({"ok"}));
        EngineProcess::Options o;
        o.env["MIREL_LLM_BASE_URL"] = model.baseUrl();
        return o;
    }

    // Runs one turn to its end and returns the prompt the model received.
    std::string turn(const json& params) {
        const size_t before = model.requests().size();
        auto resp = client->request("turn/send", params);
        EXPECT_TRUE(resp && resp->contains("result")) << (resp ? resp->dump() : "no answer");
        if (!resp || !resp->contains("result")) {
            return {};
        }
        const std::string id = (*resp)["result"]["turnId"];
        auto end = client->waitFor(
            [&](const json& line) {
                const std::string m = line.value("method", "");
                return (m == "turn.done" || m == "turn.failed" || m == "turn.stopped") &&
                       line["params"].value("turnId", "") == id;
            },
            30s);
        EXPECT_TRUE(end);
        EXPECT_EQ(end ? end->value("method", "") : "", "turn.done");
        EXPECT_TRUE(model.waitForRequests(before + 1, 15s));
        auto body = json::parse(model.requests().at(before).body);
        return body["messages"][0]["content"];
    }

    json call(const std::string& method, const json& params) {
        auto r = client->request(method, params);
        EXPECT_TRUE(r && r->contains("result")) << method << ": " << (r ? r->dump() : "no answer");
        return r ? r->value("result", json()) : json();
    }

    json userWrite(const std::string& scope, const std::string& target, const std::string& text) {
        json list = call("memory/list", {{"scope", scope}, {"targetId", target}});
        return call("memory/write", {{"scope", scope},
                                     {"targetId", target},
                                     {"entryOp", "add"},
                                     {"text", text},
                                     {"source", "user"},
                                     {"expectedRev", list["rev"]},
                                     {"actor", "user"}});
    }

    // "<text> [id: …; source: …; added: …]" of a listed entry.
    std::string entryLine(const std::string& scope, const std::string& target, const std::string& id) {
        json list = call("memory/list", {{"scope", scope}, {"targetId", target}});
        for (const auto& e : list["entries"]) {
            if (e["id"] == id) {
                return e["text"].get<std::string>() + " [id: " + id +
                       "; source: " + e["source"].get<std::string>() +
                       "; added: " + e["added"].get<std::string>() + "]";
            }
        }
        ADD_FAILURE() << "no entry " << id;
        return {};
    }

    ScriptedModelServer model;
    EngineProcess engine;
    std::unique_ptr<LineClient> client = engine.connect();
};

TEST_F(MemoryTurns, ResidentBlockThenDeltaAfterAWrite) {
    ASSERT_TRUE(client);
    const std::string tea = userWrite("bot", "b1", "likes tea")["entryId"];
    const std::string resident = "<mirel-memory-resident>\n"
                                 "scope=bot target=b1 rev=1\n" +
                                 entryLine("bot", "b1", tea) +
                                 "\n"
                                 "scope=team target=team rev=0\n"
                                 "</mirel-memory-resident>";

    EXPECT_EQ(turn({{"sessionId", "s1"}, {"botId", "b1"}, {"text", "hello"}}), resident + "\nhello");

    const std::string vim = userWrite("bot", "b1", "uses vim")["entryId"];
    const std::string delta = "<mirel-memory-delta>\n"
                              "scope=bot target=b1 fromRev=1 toRev=2\n"
                              "add " +
                              vim + " " + entryLine("bot", "b1", vim) + "\n</mirel-memory-delta>";
    // The snapshot is resent unchanged and the change rides in the delta
    // block, on this turn and the next.
    EXPECT_EQ(turn({{"sessionId", "s1"}, {"botId", "b1"}, {"text", "hello again"}}),
              resident + "\n" + delta + "\nhello again");
    EXPECT_EQ(turn({{"sessionId", "s1"}, {"botId", "b1"}, {"text", "and again"}}),
              resident + "\n" + delta + "\nand again");

    // A new session takes a new snapshot.
    const std::string fresh = turn({{"sessionId", "s2"}, {"botId", "b1"}, {"text", "hi"}});
    EXPECT_TRUE(fresh.starts_with("<mirel-memory-resident>\nscope=bot target=b1 rev=2\n")) << fresh;
    EXPECT_EQ(fresh.find("<mirel-memory-delta>"), std::string::npos) << fresh;

    const std::string log = engine.logText();
    EXPECT_NE(log.find(R"("event":"memory.inject","extra":"residentChars=)"), std::string::npos);
}

TEST_F(MemoryTurns, BotRememberWritesAnEntryTheNextTurnCarries) {
    ASSERT_TRUE(client);
    model.enqueue(ModelScript()
                      .toolCall("c1", "bot_remember", json{{"text", "prefers dark roast coffee"}}.dump())
                      .delta("noted")
                      .done());
    turn({{"sessionId", "s1"}, {"botId", "b1"}, {"text", "remember my coffee"}});
    auto snap = call("turn/snapshot", {{"sessionId", "s1"}});
    ASSERT_EQ(snap["toolCalls"].size(), 1u);
    EXPECT_EQ(snap["toolCalls"][0]["status"], "done");

    json hits = call("memory/search", {{"query", "coffee"}})["hits"];
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]["scope"], "bot");
    EXPECT_EQ(hits[0]["targetId"], "b1");
    EXPECT_EQ(hits[0]["text"], "prefers dark roast coffee");
    const std::string id = hits[0]["entryId"];
    const std::string line = entryLine("bot", "b1", id);
    EXPECT_NE(line.find("; source: bot;"), std::string::npos) << line;
    EXPECT_NE(engine.logText().find("tool=bot_remember entryId=" + id + " rev=1"), std::string::npos);

    // The same session sees it as a change since its snapshot, and recall
    // finds it for a matching question.
    const std::string next = turn({{"sessionId", "s1"}, {"botId", "b1"}, {"text", "what coffee do I like"}});
    EXPECT_NE(next.find("<mirel-memory-delta>\nscope=bot target=b1 fromRev=0 toRev=1\nadd " + id + " " +
                        line + "\n</mirel-memory-delta>"),
              std::string::npos)
        << next;
    EXPECT_NE(next.find("<mirel-memory-recall>\nscope=bot target=b1 topic= " + id +
                        " prefers dark roast coffee\n</mirel-memory-recall>\nwhat coffee do I like"),
              std::string::npos)
        << next;
    // A new session has it in its snapshot.
    const std::string other = turn({{"sessionId", "s2"}, {"botId", "b1"}, {"text", "hi"}});
    EXPECT_NE(other.find("scope=bot target=b1 rev=1\n" + line + "\n"), std::string::npos) << other;

    // Recall, then forget, as the bot.
    model.enqueue(ModelScript()
                      .toolCall("c2", "bot_recall", json{{"query", "coffee"}, {"limit", 0}}.dump())
                      .delta("x")
                      .done());
    turn({{"sessionId", "s3"}, {"botId", "b1"}, {"text", "recall"}});
    EXPECT_NE(engine.logText().find("tool=bot_recall n=1 queryChars=6 ids=" + id), std::string::npos);
    model.enqueue(ModelScript().toolCall("c3", "bot_forget", json{{"entryId", id}}.dump()).delta("x").done());
    turn({{"sessionId", "s3"}, {"botId", "b1"}, {"text", "forget it"}});
    EXPECT_EQ(call("memory/list", {{"scope", "bot"}, {"targetId", "b1"}})["entries"], json::array());
    EXPECT_NE(engine.logText().find("tool=bot_forget entryId=" + id + " rev=2"), std::string::npos);
}

TEST_F(MemoryTurns, RecallLimitRules) {
    ASSERT_TRUE(client);
    for (int i = 0; i < 7; ++i) {
        userWrite("bot", "b1", "tea number " + std::to_string(i));
    }
    struct Case {
        json limit;
        int hits;
    };
    const std::vector<Case> cases = {{json(), 5}, {2, 2}, {0, 1}, {-3, 5}, {2.5, 5}, {"2", 5}};
    std::vector<int> want;
    int n = 0;
    for (const auto& c : cases) {
        json args = {{"query", "tea"}};
        if (!c.limit.is_null()) {
            args["limit"] = c.limit;
        }
        model.enqueue(ModelScript().toolCall("c", "bot_recall", args.dump()).done());
        turn({{"sessionId", "r" + std::to_string(n++)}, {"botId", "b1"}, {"text", "x"}});
        want.push_back(c.hits);
    }
    // The recall lines of the log, in order: "tool=bot_recall n=<hits> ...".
    std::vector<int> got;
    const std::string log = engine.logText();
    const std::string mark = "tool=bot_recall n=";
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
        got.push_back(std::stoi(log.substr(at + mark.size())));
        EXPECT_EQ(log.compare(log.find(' ', at + mark.size()), 17, " queryChars=3 ids"), 0);
    }
    EXPECT_EQ(got, want);
}

TEST_F(MemoryTurns, MemoryToolFailuresMarkTheCallAndTheTurnGoesOn) {
    ASSERT_TRUE(client);
    struct Case {
        json turn;
        std::string tool, arguments, logged;
    };
    const std::vector<Case> cases = {
        // No bot answers the turn.
        {{{"sessionId", "f1"}, {"text", "x"}},
         "bot_remember",
         R"({"text":"t"})",
         "tool=bot_remember code=INVALID_PARAMS"},
        {{{"sessionId", "f2"}, {"botId", "b1"}, {"text", "x"}},
         "bot_forget",
         R"({"entryId":"mem_missing"})",
         "tool=bot_forget code=SESSION_NOT_FOUND"},
        {{{"sessionId", "f3"}, {"botId", "b1"}, {"text", "x"}},
         "bot_remember",
         R"({"text":"   "})",
         "tool=bot_remember code=INVALID_PARAMS"},
    };
    for (const auto& c : cases) {
        model.enqueue(ModelScript().toolCall("c", c.tool, c.arguments).delta("after").done());
        turn(c.turn);
        auto snap = call("turn/snapshot", {{"sessionId", c.turn["sessionId"]}});
        EXPECT_EQ(snap["turnStatus"], "committed");
        EXPECT_EQ(snap["accumulatedText"], "after");
        ASSERT_EQ(snap["toolCalls"].size(), 1u);
        EXPECT_EQ(snap["toolCalls"][0]["status"], "failed") << c.tool;
        EXPECT_NE(engine.logText().find(c.logged), std::string::npos) << c.logged;
    }
}

// A memory tool that fails in a turn the model says nothing else in ends the
// turn as failed with the tool's code: the user is not handed an empty reply
// as a finished one. One that succeeds ends it as done.
TEST_F(MemoryTurns, AMemoryToolFailingInAReplyWithoutTextFailsTheTurn) {
    ASSERT_TRUE(client);
    struct Case {
        json turn;
        std::string tool, arguments;
        std::string end, code, status; // the turn's end, its code, the call's status
    };
    const std::vector<Case> cases = {
        // The app's own turns name no bot.
        {{{"sessionId", "e1"}, {"text", "remember I like tea"}},
         "bot_remember",
         R"({"text":"likes tea"})",
         "turn.failed",
         "INVALID_PARAMS",
         "failed"},
        {{{"sessionId", "e2"}, {"botId", "b1"}, {"text", "x"}},
         "bot_forget",
         R"({"entryId":"mem_missing"})",
         "turn.failed",
         "SESSION_NOT_FOUND",
         "failed"},
        {{{"sessionId", "e3"}, {"botId", "b1"}, {"text", "x"}},
         "bot_remember",
         R"({"text":7})",
         "turn.failed",
         "INVALID_PARAMS",
         "failed"},
        {{{"sessionId", "e4"}, {"botId", "b1"}, {"text", "remember I like tea"}},
         "bot_remember",
         R"({"text":"likes tea"})",
         "turn.done",
         "",
         "done"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.turn.dump() + " " + c.tool + " " + c.arguments);
        model.enqueue(ModelScript().toolCall("c", c.tool, c.arguments).done());
        auto resp = client->request("turn/send", c.turn);
        ASSERT_TRUE(resp && resp->contains("result"));
        const std::string id = (*resp)["result"]["turnId"];
        auto end = client->waitFor(
            [&](const json& line) {
                const std::string m = line.value("method", "");
                return (m == "turn.done" || m == "turn.failed" || m == "turn.stopped") &&
                       line["params"].value("turnId", "") == id;
            },
            30s);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->value("method", ""), c.end);
        EXPECT_EQ((*end)["params"].value("code", ""), c.code);
        auto snap = call("turn/snapshot", {{"sessionId", c.turn["sessionId"]}});
        EXPECT_EQ(snap["turnStatus"], std::string(c.end == "turn.done" ? "committed" : "failed"));
        ASSERT_EQ(snap["toolCalls"].size(), 1u);
        EXPECT_EQ(snap["toolCalls"][0]["status"], c.status);
    }
    json hits = call("memory/search", {{"query", "tea"}})["hits"];
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]["targetId"], "b1");
}

TEST_F(MemoryTurns, GroupMemoryABotMayNotReadStaysOutOfItsPrompts) {
    ASSERT_TRUE(client);
    userWrite("group", "g1", "launch plan alpha");
    const std::string first =
        turn({{"sessionId", "s1"}, {"botId", "b1"}, {"groupId", "g1"}, {"text", "plan"}});
    userWrite("group", "g1", "launch plan beta");
    const std::string second =
        turn({{"sessionId", "s1"}, {"botId", "b1"}, {"groupId", "g1"}, {"text", "plan"}});
    for (const auto& p : {first, second}) {
        EXPECT_EQ(p.find("launch plan"), std::string::npos) << p;
        EXPECT_EQ(p.find("scope=group"), std::string::npos) << p;
    }
    EXPECT_NE(engine.logText().find("scope=group targetId=g1 reason=PERMISSION_DENIED"), std::string::npos);
    // The user, who may read it, is shown it.
    const std::string user = turn({{"sessionId", "u1"}, {"groupId", "g1"}, {"text", "plan"}});
    EXPECT_NE(user.find("scope=group target=g1 rev=2\nlaunch plan alpha"), std::string::npos) << user;
}

} // namespace
