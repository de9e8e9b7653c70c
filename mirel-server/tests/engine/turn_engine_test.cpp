// The turn engine and its worker against a scripted model server on
// 127.0.0.1, real workspace folders and real shell commands.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "../support/memory_support.h"
#include "../support/recording_log_sink.h"
#include "LocalHttpServer.h"
#include "ScriptedModelServer.h"
#include "TempDir.h"
#include "engine/turn_engine.h"
#include "http_sse/stream.h"

using namespace mirel_server;
using namespace mirel_server::engine;
using namespace mirel::testing;
using tools::approval::Approver;
using tools::approval::Decision;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using RecordingSink = test_support::RecordingLogSink;

namespace {

// Answers every question with one decision and keeps what it was asked.
class ScriptedApprover final : public Approver {
public:
    explicit ScriptedApprover(Decision d) : decision(d) {}
    Decision request(const std::string& tool, const std::string& preview, const std::string&) override {
        std::lock_guard lk(mu);
        asked.push_back(tool + ":" + preview);
        return decision;
    }
    bool is_granted(const std::string&, const std::string&) override { return false; }
    Decision decision;
    std::mutex mu;
    std::vector<std::string> asked;
};

// A notification in a short form: "delta:x", "tool:bash:running", "done",
// "stopped", "failed:CODE".
std::string shortForm(const Notification& n) {
    const auto p = n.params();
    if (n.method() == "turn.stream.delta")
        return "delta:" + p["delta"].get<std::string>();
    if (n.method() == "turn.tool.update")
        return "tool:" + p["name"].get<std::string>() + ":" + p["status"].get<std::string>();
    if (n.method() == "turn.done")
        return "done";
    if (n.method() == "turn.stopped")
        return "stopped";
    if (n.method() == "turn.failed")
        return "failed:" + p.value("code", std::string("?"));
    return std::string(n.method());
}

std::vector<Notification> collect(NotificationReceiver& r) {
    std::vector<Notification> out;
    while (auto n = r.next())
        out.push_back(std::move(*n));
    return out;
}

std::vector<std::string> shortForms(const std::vector<Notification>& ns) {
    std::vector<std::string> out;
    for (const auto& n : ns)
        out.push_back(shortForm(n));
    return out;
}

struct Fixture {
    ScriptedModelServer model;
    std::shared_ptr<RecordingSink> log = std::make_shared<RecordingSink>();
    std::shared_ptr<TurnEngine> engine =
        TurnEngine::create(std::make_shared<http_sse::EndpointSseFactory>(model.baseUrl(), "", "m"),
                           std::make_shared<tools::approval::StaticApprover>(Decision::Deny), log);
    TempDir dir{"eng"};
    fs::path ws = fs::canonical(dir.path());

    SendParams params(const std::string& session = "s1", const std::string& text = "hi") {
        return SendParams{session, text, ws.string(), std::nullopt, std::nullopt, std::nullopt, {}};
    }
    TurnEngine::Started start(std::shared_ptr<Approver> approver = nullptr,
                              const std::string& session = "s1") {
        if (!approver)
            approver = std::make_shared<ScriptedApprover>(Decision::Once);
        auto r = engine->send_with_approver(params(session), approver);
        EXPECT_TRUE(r);
        return std::move(*r);
    }
};

std::string args(const nlohmann::json& j) {
    return j.dump();
}

} // namespace

TEST(TurnEngine, DeltasCarrySequenceNumbersAndTheSnapshotMatches) {
    Fixture f;
    f.model.enqueue(ModelScript::text({"Hel", "lo", "!"}));
    auto [id, rx] = f.start();
    EXPECT_EQ(id, "turn_1");
    auto ns = collect(rx);
    EXPECT_EQ(shortForms(ns), (std::vector<std::string>{"delta:Hel", "delta:lo", "delta:!", "done"}));
    for (size_t i = 0; i < ns.size(); ++i)
        EXPECT_EQ(ns[i].seq, i + 1);
    EXPECT_EQ(
        ns[0].to_line(),
        R"({"jsonrpc":"2.0","method":"turn.stream.delta","params":{"delta":"Hel","turnId":"turn_1"},"seq":1})");

    auto snap = f.engine->snapshot("s1", 99);
    ASSERT_TRUE(snap);
    EXPECT_EQ(
        snap->to_json().dump(),
        R"({"accumulatedText":"Hello!","missedEventsTruncated":false,"sessionId":"s1","snapshotSeq":4,"toolCalls":[],"turnId":"turn_1","turnStatus":"committed"})");
    EXPECT_FALSE(f.engine->snapshot("other", 0));
    // The record holds what was sent, a run of deltas as one.
    auto recorded = f.engine->notifications(id);
    EXPECT_EQ(shortForms(recorded), (std::vector<std::string>{"delta:Hello!", "done"}));
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].seq, 3u);
    EXPECT_EQ(recorded[1].to_line(), ns[3].to_line());

    auto lines = f.log->lines();
    EXPECT_EQ(lines.front(), "INFO turn turn.send_requested turnId=turn_1 chars=2");
    EXPECT_EQ(lines.back(), "INFO turn turn.status_changed turnId=turn_1 status=done");
    auto [id2, rx2] = f.start();
    EXPECT_EQ(id2, "turn_2");
    collect(rx2);
}

TEST(TurnWorker, NotificationSequences) {
    struct Case {
        const char* name;
        ModelScript script;
        Decision decision;
        std::vector<std::string> expected;
    } cases[] = {
        {"bash answered once",
         ModelScript().delta("a").toolCall("c1", "bash", args({{"command", "exit 1"}})).delta("b").done(),
         Decision::Once,
         {"delta:a", "tool:bash:pending_approval", "tool:bash:running", "tool:bash:done", "delta:b", "done"}},
        {"write_file denied",
         ModelScript().toolCall("c1", "write_file", args({{"path", "x"}, {"content", "y"}})).done(),
         Decision::Deny,
         {"tool:write_file:pending_approval", "tool:write_file:denied", "failed:APPROVAL_DENIED"}},
        {"cancelled answer refuses",
         ModelScript().toolCall("c1", "bash", args({{"command", "true"}})).done(),
         Decision::Cancelled,
         {"tool:bash:pending_approval", "tool:bash:denied", "failed:APPROVAL_DENIED"}},
        {"read_file outside",
         ModelScript().toolCall("c1", "read_file", args({{"path", "../x"}})).done(),
         Decision::Once,
         {"tool:read_file:running", "tool:read_file:failed", "failed:PERMISSION_DENIED"}},
        {"read_file missing",
         ModelScript().toolCall("c1", "read_file", args({{"path", "nope"}})).done(),
         Decision::Once,
         {"tool:read_file:running", "tool:read_file:failed", "failed:TOOL_OUTCOME_UNKNOWN"}},
        {"unknown tool case",
         ModelScript().toolCall("c1", "Bash", args({{"command", "ls"}})).done(),
         Decision::Once,
         {"tool:Bash:failed", "failed:INVALID_PARAMS"}},
        {"arguments split over payloads",
         ModelScript()
             .toolCall("c1", "bash", "")
             .raw(
                 R"(data: {"choices":[{"delta":{"tool_calls":[{"function":{"arguments":"{\"command\":\"ls\"}"}}]}}]})"
                 "\n\n")
             .done(),
         Decision::Once,
         {"tool:bash:failed", "failed:INVALID_PARAMS"}},
        {"memory tool without a store goes on",
         ModelScript().toolCall("c1", "bot_remember", args({{"text", "t"}})).delta("z").done(),
         Decision::Deny,
         {"tool:bot_remember:running", "tool:bot_remember:failed", "delta:z", "done"}},
        {"memory tool with bad arguments goes on to the reply",
         ModelScript().toolCall("c1", "bot_recall", "{}").delta("z").done(),
         Decision::Deny,
         {"tool:bot_recall:failed", "delta:z", "done"}},
        {"a reply of nothing but a failed memory tool fails",
         ModelScript().toolCall("c1", "bot_recall", "{}").done(),
         Decision::Deny,
         {"tool:bot_recall:failed", "failed:INVALID_PARAMS"}},
        {"DONE ends the turn",
         ModelScript().delta("a").done().delta("never").done(),
         Decision::Once,
         {"delta:a", "done"}},
        {"end without DONE",
         ModelScript().delta("a").delta("b").withoutFinalBlankLine(),
         Decision::Once,
         {"delta:a", "delta:b", "done"}},
        {"an error reported in the stream",
         ModelScript().delta("a").errorEvent("The server had an error").delta("never").done(),
         Decision::Once,
         {"delta:a", "failed:NETWORK_TIMEOUT"}},
        {"broken stream",
         ModelScript().delta("a").close(),
         Decision::Once,
         {"delta:a", "failed:NETWORK_TIMEOUT"}},
        {"http 401", ModelScript::error(401), Decision::Once, {"failed:AUTH_INVALID_KEY"}},
        {"http 429", ModelScript::error(429), Decision::Once, {"failed:MODEL_UNAVAILABLE"}},
        {"http 404", ModelScript::error(404), Decision::Once, {"failed:MODEL_UNAVAILABLE"}},
        {"http 500", ModelScript::error(500), Decision::Once, {"failed:NETWORK_TIMEOUT"}},
    };
    for (auto& c : cases) {
        Fixture f;
        f.model.enqueue(c.script);
        auto approver = std::make_shared<ScriptedApprover>(c.decision);
        auto [id, rx] = f.start(approver);
        auto ns = collect(rx);
        EXPECT_EQ(shortForms(ns), c.expected) << c.name;
        for (size_t i = 0; i < ns.size(); ++i)
            EXPECT_EQ(ns[i].seq, i + 1) << c.name;
    }
}

TEST(TurnWorker, ApprovalsAskWithThePreviewAndWritesLand) {
    Fixture f;
    f.model.enqueue(ModelScript()
                        .toolCall("c1", "write_file", args({{"path", "notes/a.txt"}, {"content", "hello"}}))
                        .toolCall("c2", "bash", args({{"command", "cat notes/a.txt > b.txt"}}))
                        .toolCall("c3", "read_file", args({{"path", "b.txt"}}))
                        .done());
    auto approver = std::make_shared<ScriptedApprover>(Decision::Always);
    auto [id, rx] = f.start(approver);
    auto ns = collect(rx);
    EXPECT_EQ(shortForms(ns).back(), "done");
    EXPECT_EQ(approver->asked,
              (std::vector<std::string>{"write_file:notes/a.txt", "bash:cat notes/a.txt > b.txt"}));
    EXPECT_EQ(readFile(f.ws / "b.txt"), "hello");

    auto snap = f.engine->snapshot("s1", 0);
    ASSERT_EQ(snap->toolCalls.size(), 3u);
    // A call is listed with the seq before its first update and keeps it.
    EXPECT_EQ(snap->toolCalls[0].to_json().dump(),
              R"({"callId":"c1","name":"write_file","seq":0,"status":"done"})");
    EXPECT_EQ(snap->toolCalls[1].seq, 3u);
    EXPECT_EQ(snap->toolCalls[2].seq, 6u);
    EXPECT_EQ(snap->toolCalls[2].status, "done");
}

TEST(TurnWorker, AbortMidStreamAndDuringBash) {
    Fixture f;
    ModelScript slow;
    for (int i = 0; i < 500; ++i)
        slow.delta("x");
    f.model.enqueue(slow.done().pace(5ms));
    auto [id, rx] = f.start();
    auto first = rx.next();
    ASSERT_TRUE(first);
    f.engine->abort(id);
    auto rest = collect(rx);
    EXPECT_EQ(shortForm(rest.back()), "stopped");
    EXPECT_LT(rest.size(), 499u);
    EXPECT_EQ(f.engine->snapshot("s1", 0)->turnStatus, TurnStatus::interrupted);

    f.model.enqueue(
        ModelScript().toolCall("c1", "bash", args({{"command", "echo $$ > pid; exec sleep 30"}})).done());
    auto [id2, rx2] = f.start(nullptr, "s2");
    std::vector<std::string> seen;
    while (auto n = rx2.next()) {
        seen.push_back(shortForm(*n));
        if (seen.back() == "tool:bash:running") {
            for (int i = 0; i < 2000 && !fs::exists(f.ws / "pid"); ++i)
                std::this_thread::sleep_for(5ms);
            f.engine->abort(id2);
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"tool:bash:pending_approval", "tool:bash:running",
                                              "tool:bash:cancelled", "stopped"}));
    pid_t pid = std::stoi(readFile(f.ws / "pid"));
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST(TurnEngine, AbortRetryAndSnapshotChoice) {
    Fixture f;
    f.engine->abort("turn_404"); // nothing to do, no error
    EXPECT_STREQ(code_text(f.engine->retry("turn_404").error()), "SESSION_NOT_FOUND");

    ModelScript many;
    for (int i = 0; i < 9; ++i)
        many.delta("m");
    f.model.enqueue(many.done());
    auto [old, rx1] = f.start();
    collect(rx1);
    f.model.enqueue(ModelScript::error(500));
    auto [newer, rx2] = f.start();
    collect(rx2);
    // The latest turn answers, even with fewer notifications than an older one.
    EXPECT_EQ(f.engine->snapshot("s1", 0)->turnId, newer);
    EXPECT_STREQ(code_text(f.engine->retry(old).error()), "INVALID_PARAMS");
    f.engine->abort(old); // an ended turn stays as it was
    EXPECT_EQ(f.engine->status(old), TurnStatus::committed);

    f.model.enqueue(ModelScript::text({"again"}));
    auto retried = f.engine->retry(newer);
    ASSERT_TRUE(retried);
    EXPECT_EQ(retried->first, "turn_3");
    EXPECT_EQ(shortForms(collect(retried->second)), (std::vector<std::string>{"delta:again", "done"}));
    EXPECT_EQ(f.engine->status(newer), TurnStatus::failed);
    EXPECT_EQ(f.model.requests().back().body, f.model.requests().at(1).body);
}

TEST(TurnEngine, ATurnWhoseReceiverIsGoneStillEnds) {
    Fixture f;
    f.model.enqueue(ModelScript::text({"a", "b"}, 2ms));
    std::string id;
    {
        auto started = f.start();
        id = started.first;
    } // receiver dropped at once
    for (int i = 0; i < 2000 && f.engine->status(id) == TurnStatus::streaming; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(f.engine->status(id), TurnStatus::committed);
    EXPECT_EQ(shortForms(f.engine->notifications(id)), (std::vector<std::string>{"delta:ab", "done"}));
}

TEST(TurnEngine, StandByFactoryFailsEveryTurnWithTheAuthCode) {
    auto log = std::make_shared<RecordingSink>();
    auto engine = TurnEngine::create(std::make_shared<http_sse::UnavailableSseFactory>(),
                                     std::make_shared<tools::approval::StaticApprover>(Decision::Deny), log);
    auto r = engine->send_with_approver(SendParams{"s", "x", ".", {}, {}, {}, {}}, nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(shortForms(collect(r->second)), (std::vector<std::string>{"failed:AUTH_INVALID_KEY"}));
    EXPECT_EQ(log->lines().back(),
              "ERROR turn turn.send_failed turnId=turn_1 status=failed code=AUTH_INVALID_KEY "
              "kind=auth reason=no model endpoint configured");
    EXPECT_EQ(engine->snapshot("s", 0)->to_json()["turnStatus"], "failed");
}

TEST(Notification, LinesAreWhatTheJsonWriterWouldWrite) {
    const std::string texts[] = {"plain",
                                 "q\"\\/",
                                 std::string("\x01\x1f\x7f", 3),
                                 "\xC3\xA9\xF0\x9F\x98\x80",
                                 "\n\t\b\f\r",
                                 std::string("bad\xff", 4),
                                 ""};
    for (const auto& t : texts) {
        for (auto kind : {Notification::Kind::delta, Notification::Kind::tool, Notification::Kind::failed,
                          Notification::Kind::done}) {
            Notification n;
            n.kind = kind;
            n.seq = 42;
            n.turn_id = "turn_" + t;
            n.text = t;
            n.has_code = kind == Notification::Kind::failed;
            n.call_id = t;
            n.name = "bash" + t;
            n.status = "running";
            nlohmann::json whole = {
                {"jsonrpc", "2.0"}, {"method", std::string(n.method())}, {"params", n.params()}, {"seq", 42}};
            EXPECT_EQ(n.to_line(), whole.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) << t;
        }
    }
}

TEST(TurnEngine, AFailedTurnsLogLineTellsAWrongKeyFromAWrongAddress) {
    const std::string key = "sk-live-0123456789abcdefghijklmnopqrstuvwxyzABCD";
    LocalHttpServer service([&](const HttpRequest& req, HttpResponder& res) {
        if (req.header("Authorization").value_or("") == "Bearer " + key)
            res.respondJson(401, R"({"error":{"message":"Incorrect API key provided: )" + key + R"("}})");
        else {
            std::string slow;
            for (int i = 0; i < 500; ++i)
                slow += "slow down ";
            res.respondJson(429, R"({"error":{"message":")" + slow + R"("}})");
        }
    });
    struct Case {
        const char* name;
        std::string base, key;
        std::vector<std::string> expected; // parts of the log line, in order
    } cases[] = {
        {"a refused key",
         service.baseUrl(),
         key,
         {"status=failed code=AUTH_INVALID_KEY kind=auth http=401 reason=Incorrect API key provided: "
          "[REDACTED]"}},
        {"a busy service, its long message cut",
         service.baseUrl(),
         "other",
         {"status=failed code=MODEL_UNAVAILABLE kind=model_unavailable http=429 reason=slow down slow",
          "[cut 5000 bytes]"}},
        {"nothing at the address",
         "http://127.0.0.1:1",
         key,
         {"status=failed code=NETWORK_TIMEOUT kind=network reason=", "127.0.0.1"}},
    };
    for (const auto& c : cases) {
        auto log = std::make_shared<RecordingSink>();
        auto engine =
            TurnEngine::create(std::make_shared<http_sse::EndpointSseFactory>(c.base, c.key, "m"),
                               std::make_shared<tools::approval::StaticApprover>(Decision::Deny), log);
        auto r = engine->send_with_approver(SendParams{"s", "x", ".", {}, {}, {}, {}}, nullptr);
        ASSERT_TRUE(r) << c.name;
        collect(r->second);
        const std::string line = log->lines().back();
        size_t at = 0;
        for (const auto& part : c.expected) {
            at = line.find(part, at);
            ASSERT_NE(at, std::string::npos) << c.name << ": " << part << " in " << line;
        }
        EXPECT_EQ(line.find(key), std::string::npos) << line;
        EXPECT_LT(line.size(), 1000u) << c.name;
    }
}

TEST(TurnEngine, MemoryStatesAreBoundedByBytesAndKeptForSessionsTheEngineKnows) {
    namespace ms = mirel_server::memory::test_support;
    using mirel_server::memory::MemoryScope;
    TempDir root{"seg"};
    auto store = ms::open_store(root.path());
    ASSERT_TRUE(store);
    const auto team = ms::key(MemoryScope::team, "team");
    ASSERT_TRUE(store->write(ms::user_add(team, "small", 0)));
    auto log = std::make_shared<RecordingSink>();
    auto engine = TurnEngine::create(std::make_shared<http_sse::UnavailableSseFactory>(),
                                     std::make_shared<tools::approval::StaticApprover>(Decision::Deny), log);
    engine->with_memory(store);
    const auto params = [](const std::string& session) {
        return SendParams{session, "x", ".", {}, {}, {}, {}};
    };
    // A session whose state is kept is shown what changed since its
    // resident block; one whose state was let go, a new resident block.
    const auto kept = [&](const std::string& session) {
        return engine->compose_prompt(params(session)).find("<mirel-memory-delta>") != std::string::npos;
    };
    uint64_t rev = 1;
    const auto write = [&](const std::string& text) {
        ASSERT_TRUE(store->write(ms::user_add(team, text, rev++)));
    };
    // Many small states are all kept, however many sessions there are.
    engine->compose_prompt(params("early"));
    for (size_t i = 0; i < 2 * TurnEngine::kFinishedTurnsInAll; ++i)
        engine->compose_prompt(params("small" + std::to_string(i)));
    write("more");
    EXPECT_TRUE(kept("early"));

    // Team entries large enough together that a few hundred sessions'
    // resident blocks pass the bound of all states.
    const size_t bigBytes = 256 * 1024;
    for (size_t n = 0; n < bigBytes / 4000; ++n)
        write(std::to_string(n) + " " + std::string(4000, 'm'));
    // A session with a turn on record, and one the engine knows nothing of.
    auto r = engine->send_with_approver(params("known"), nullptr);
    ASSERT_TRUE(r);
    collect(r->second);
    engine->compose_prompt(params("unknown"));
    const size_t sessions = 2 * TurnEngine::kSegmentBytesInAll / bigBytes;
    for (size_t i = 0; i < sessions; ++i) {
        engine->compose_prompt(params("other" + std::to_string(i)));
        ASSERT_LE(engine->segment_bytes(), TurnEngine::kSegmentBytesInAll + 2 * bigBytes) << i;
    }
    // The known session still has its state; the other one lost it first.
    write("last");
    EXPECT_TRUE(kept("known"));
    EXPECT_FALSE(kept("unknown"));
}
