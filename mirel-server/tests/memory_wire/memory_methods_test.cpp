// The memory methods over the real engine's socket: result shapes, error
// bodies, journal paging and the memory.updated notification.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "EngineProcess.h"
#include "TempDir.h"
#include "memory/store/store.h"
#include "rpc/memory_methods.h"

using namespace mirel::testing;
using nlohmann::json;
using nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// True when every object in the text has its keys in ascending byte order,
// as the engine writes them.
bool keysSorted(const ordered_json& v) {
    if (v.is_object()) {
        std::string last;
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first && !(last < it.key())) {
                return false;
            }
            last = it.key();
            first = false;
            if (!keysSorted(it.value())) {
                return false;
            }
        }
    } else if (v.is_array()) {
        for (const auto& e : v) {
            if (!keysSorted(e)) {
                return false;
            }
        }
    }
    return true;
}

// One request written by hand, and the raw lines that answer it: the
// response, then whatever follows it within the same write (read until the
// response's id, plus an optional notification when `withNotice`).
struct Exchange {
    json response;
    std::optional<json> notice;
};

class MemoryWire : public ::testing::Test {
protected:
    Exchange call(LineClient& c, const std::string& method, const json& params, bool withNotice = false) {
        const std::string id = "m" + std::to_string(++next_);
        EXPECT_TRUE(c.send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}));
        Exchange out;
        auto line = c.readLine(15s);
        if (!line) {
            ADD_FAILURE() << method << ": no answer";
            return out;
        }
        EXPECT_TRUE(keysSorted(ordered_json::parse(*line))) << *line;
        out.response = json::parse(*line);
        EXPECT_EQ(out.response.value("id", ""), id) << *line;
        if (withNotice) {
            auto note = c.readLine(15s);
            if (!note) {
                ADD_FAILURE() << method << ": no notification";
                return out;
            }
            EXPECT_TRUE(keysSorted(ordered_json::parse(*note))) << *note;
            out.notice = json::parse(*note);
        }
        return out;
    }
    json result(LineClient& c, const std::string& method, const json& params) {
        auto ex = call(c, method, params);
        EXPECT_TRUE(ex.response.contains("result"))
            << method << " " << params.dump() << " -> " << ex.response.dump();
        return ex.response.value("result", json());
    }
    json error(LineClient& c, const std::string& method, const json& params) {
        auto ex = call(c, method, params);
        EXPECT_FALSE(ex.response.contains("result")) << ex.response.dump();
        return ex.response.value("error", json());
    }
    json addEntry(LineClient& c, const std::string& scope, const std::string& target, const std::string& text,
                  uint64_t rev, const std::string& actor = "user") {
        auto ex = call(c, "memory/write",
                       {{"scope", scope},
                        {"targetId", target},
                        {"entryOp", "add"},
                        {"text", text},
                        {"source", "user"},
                        {"expectedRev", rev},
                        {"actor", actor}},
                       true);
        return ex.response.value("result", json());
    }

    EngineProcess engine;
    int next_ = 0;
};

TEST_F(MemoryWire, WriteListAndReadShapes) {
    auto c = engine.connect();
    ASSERT_TRUE(c);
    auto ex = call(*c, "memory/write",
                   {{"scope", "bot"},
                    {"targetId", "b1"},
                    {"entryOp", "add"},
                    {"text", "  likes tea  "},
                    {"source", "user"},
                    {"expectedRev", 0},
                    {"actor", "user"}},
                   true);
    ASSERT_TRUE(ex.response.contains("result")) << ex.response.dump();
    const json& w = ex.response["result"];
    EXPECT_EQ(ex.response["jsonrpc"], "2.0");
    EXPECT_EQ(w["rev"], 1);
    const std::string entryId = w["entryId"];
    EXPECT_TRUE(entryId.starts_with("mem_"));
    EXPECT_TRUE(w["journalId"].get<std::string>().starts_with("j_"));
    EXPECT_EQ(w.size(), 3u);

    ASSERT_TRUE(ex.notice);
    EXPECT_EQ(*ex.notice, (json{{"jsonrpc", "2.0"},
                                {"method", "memory.updated"},
                                {"seq", 1},
                                {"params",
                                 {{"scope", "bot"},
                                  {"targetId", "b1"},
                                  {"rev", 1},
                                  {"source", "user"},
                                  {"summary", "op=add entryId=" + entryId}}}}));

    json list = result(*c, "memory/list", {{"scope", "bot"}, {"targetId", "b1"}});
    ASSERT_EQ(list["entries"].size(), 1u);
    const json& e = list["entries"][0];
    EXPECT_EQ(e["id"], entryId);
    EXPECT_EQ(e["text"], "likes tea");
    EXPECT_EQ(e["source"], "user");
    EXPECT_TRUE(e["added"].get<std::string>().ends_with("+08:00"));
    EXPECT_EQ(e.size(), 4u);
    EXPECT_EQ(list["rev"], 1);
    EXPECT_EQ(list["topics"], json::array());
    EXPECT_EQ(list["usedChars"], 9);
    EXPECT_EQ(list["capChars"], 8000);
    EXPECT_EQ(list.size(), 5u);

    json read = result(*c, "memory/read", {{"scope", "bot"}, {"targetId", "b1"}});
    EXPECT_EQ(read["rev"], 1);
    EXPECT_TRUE(read["topic"].is_null());
    EXPECT_NE(read["body"].get<std::string>().find("likes tea [id: " + entryId), std::string::npos);
    EXPECT_EQ(read["entries"], list["entries"]);
    EXPECT_EQ(read.size(), 4u);

    json topic = result(*c, "memory/read", {{"scope", "bot"}, {"targetId", "b1"}, {"topic", "travel"}});
    EXPECT_EQ(topic["topic"], "travel");
    EXPECT_EQ(topic["body"], "# Memory\n");
    EXPECT_EQ(topic["entries"], json::array());

    // Team needs a targetId too, although its key ignores it.
    json team = result(*c, "memory/list", {{"scope", "team"}, {"targetId", "x"}});
    EXPECT_EQ(team["rev"], 0);
    EXPECT_EQ(team["entries"], json::array());
}

TEST_F(MemoryWire, ErrorBodies) {
    auto c = engine.connect();
    ASSERT_TRUE(c);
    addEntry(*c, "bot", "b1", "first", 0);
    auto invalid = [](const std::string& message) {
        return json{
            {"code", "INVALID_PARAMS"}, {"message", "invalid params: " + message}, {"retryable", false}};
    };
    const json write = {{"scope", "bot"},   {"targetId", "b1"}, {"entryOp", "add"}, {"text", "t"},
                        {"source", "user"}, {"expectedRev", 1}, {"actor", "user"}};
    auto without = [&](const char* key) {
        json p = write;
        p.erase(key);
        return p;
    };
    auto with = [&](const char* key, json value) {
        json p = write;
        p[key] = std::move(value);
        return p;
    };
    struct Case {
        std::string method;
        json params;
        json error;
    };
    const std::vector<Case> cases = {
        {"memory/list", json::object(), invalid("scope required")},
        {"memory/list", json::array({"scope", "bot"}), invalid("scope required")},
        {"memory/list", {{"scope", "team"}}, invalid("targetId required")},
        {"memory/list", {{"scope", ""}, {"targetId", "b1"}}, invalid("scope required")},
        {"memory/list", {{"scope", "Bot"}, {"targetId", "b1"}}, invalid("scope=Bot")},
        {"memory/read", {{"scope", "bot"}, {"targetId", "../x"}}, invalid("targetId=../x")},
        {"memory/write", without("actor"), invalid("actor required")},
        {"memory/write", without("entryOp"), invalid("entryOp required")},
        {"memory/write", without("source"), invalid("source required")},
        {"memory/write", with("expectedRev", "3"), invalid("expectedRev required")},
        {"memory/write", with("expectedRev", -1), invalid("expectedRev required")},
        {"memory/write", with("expectedRev", 1.5), invalid("expectedRev required")},
        {"memory/write", with("scope", "Bot"), invalid("scope=Bot")},
        {"memory/write", with("entryOp", "merge"), invalid("entryOp=merge")},
        {"memory/write", with("text", std::string(8001, 'x')),
         invalid("text is longer than 8000 characters")},
        {"memory/write",
         with("actor", "bot"),
         {{"code", "PERMISSION_DENIED"}, {"message", "permission denied"}, {"retryable", false}}},
        {"memory/write",
         with("expectedRev", 0),
         {{"code", "CONFLICT_REV"},
          {"message", "rev conflict expected=0 current=1"},
          {"retryable", true},
          {"details", {{"expectedRev", 0}, {"currentRev", 1}}}}},
        {"memory/list",
         {{"scope", "group"}, {"targetId", "g1"}, {"actor", "bot"}, {"callerBotId", "b1"}},
         {{"code", "PERMISSION_DENIED"}, {"message", "permission denied"}, {"retryable", false}}},
        {"memory/undo", {{"journalId", "j_1"}}, invalid("actor required")},
        {"memory/undo", {{"actor", "user"}}, invalid("journalId or batchId required")},
        {"memory/undo",
         {{"actor", "user"}, {"journalId", "j_none"}},
         {{"code", "SESSION_NOT_FOUND"}, {"message", "not found: journal_not_found"}, {"retryable", false}}},
        {"memory/search", {{"query", ""}}, invalid("query required")},
        {"memory/search", {{"query", "x"}, {"scope", "everything"}}, invalid("scope=everything")},
        {"memory/journal", {{"scope", "nope"}}, invalid("scope=nope")},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(error(*c, k.method, k.params), k.error) << k.method << " " << k.params.dump();
    }
    // Without an actor a read is the user's, who may read every group.
    EXPECT_EQ(result(*c, "memory/list", {{"scope", "group"}, {"targetId", "g1"}})["rev"], 0);
    // A conflict leaves the scope as it was.
    EXPECT_EQ(result(*c, "memory/list", {{"scope", "bot"}, {"targetId", "b1"}})["rev"], 1);
}

TEST_F(MemoryWire, UpdatesGoToTheRequestingConnectionOnly) {
    auto a = engine.connect();
    auto b = engine.connect();
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(b->request("runtime/ping"));

    json first = addEntry(*a, "team", "team", "from a", 0);
    ASSERT_TRUE(first.contains("rev"));
    // b has been told nothing: the answer to its next request is the first
    // line it reads.
    ASSERT_TRUE(b->sendLine(R"({"jsonrpc":"2.0","id":"p","method":"runtime/ping"})"));
    auto line = b->readJson(15s);
    ASSERT_TRUE(line);
    EXPECT_EQ((*line)["id"], "p") << line->dump();

    // The sequence is shared across connections.
    auto ex = call(*b, "memory/write",
                   {{"scope", "team"},
                    {"targetId", "team"},
                    {"entryOp", "add"},
                    {"text", "from b"},
                    {"source", "user"},
                    {"expectedRev", 1},
                    {"actor", "user"}},
                   true);
    ASSERT_TRUE(ex.notice);
    EXPECT_EQ((*ex.notice)["seq"], 2);
    EXPECT_EQ((*ex.notice)["params"]["targetId"], "team");

    // Failures send nothing: the next line after the error is the answer to
    // the next request.
    auto err = call(*a, "memory/write", {{"scope", "team"}, {"targetId", "team"}, {"actor", "user"}});
    EXPECT_TRUE(err.response.contains("error"));
    ASSERT_TRUE(a->sendLine(R"({"jsonrpc":"2.0","id":"q","method":"runtime/ping"})"));
    line = a->readJson(15s);
    ASSERT_TRUE(line);
    EXPECT_EQ((*line)["id"], "q") << line->dump();
}

TEST_F(MemoryWire, UndoAnswersAndNotifiesWithItsDefaults) {
    auto c = engine.connect();
    ASSERT_TRUE(c);
    json w = addEntry(*c, "bot", "b1", "to be undone", 0);
    auto ex = call(*c, "memory/undo", {{"journalId", w["journalId"]}, {"actor", "user"}}, true);
    ASSERT_TRUE(ex.response.contains("result")) << ex.response.dump();
    EXPECT_EQ(ex.response["result"], (json{{"rev", 2}, {"undoneIds", {w["entryId"]}}}));
    ASSERT_TRUE(ex.notice);
    const json& p = (*ex.notice)["params"];
    EXPECT_EQ(p["scope"], "bot");
    EXPECT_EQ(p["targetId"], "");
    EXPECT_EQ(p["source"], "undo");
    EXPECT_EQ(p["rev"], 2);
    json journal = result(*c, "memory/journal", json::object());
    ASSERT_EQ(journal["items"].size(), 2u);
    EXPECT_EQ(p["summary"], "journalId=" + journal["items"][1]["id"].get<std::string>());
    EXPECT_FALSE(ex.notice->contains("id"));

    // scope and targetId are copied into the notice as given.
    json again = addEntry(*c, "bot", "b1", "second", 2);
    ex = call(*c, "memory/undo",
              {{"journalId", again["journalId"]}, {"actor", "user"}, {"scope", "Weird"}, {"targetId", "?"}},
              true);
    ASSERT_TRUE(ex.notice);
    EXPECT_EQ((*ex.notice)["params"]["scope"], "Weird");
    EXPECT_EQ((*ex.notice)["params"]["targetId"], "?");

    // A stale expectedRev is a conflict worth retrying.
    json err =
        error(*c, "memory/undo", {{"journalId", again["journalId"]}, {"actor", "user"}, {"expectedRev", 1}});
    EXPECT_EQ(err["code"], "CONFLICT_REV");
    EXPECT_EQ(err["retryable"], true);
    EXPECT_EQ(err["details"], (json{{"currentRev", 4}, {"expectedRev", 1}}));
}

TEST_F(MemoryWire, SearchHitsAndFilters) {
    auto c = engine.connect();
    ASSERT_TRUE(c);
    addEntry(*c, "team", "team", "deploys on Fridays", 0);
    addEntry(*c, "bot", "b1", "deploys with care", 0);
    for (int i = 0; i < 12; ++i) {
        addEntry(*c, "bot", "b2", "deploys batch " + std::to_string(i), i);
    }
    json hits = result(*c, "memory/search", {{"query", "Fridays"}})["hits"];
    ASSERT_EQ(hits.size(), 1u);
    const json& h = hits[0];
    EXPECT_EQ(h["scope"], "team");
    EXPECT_EQ(h["targetId"], "team");
    EXPECT_EQ(h["topic"], "");
    EXPECT_EQ(h["text"], "deploys on Fridays");
    EXPECT_TRUE(h["entryId"].get<std::string>().starts_with("mem_"));
    EXPECT_TRUE(h["score"].is_number());
    EXPECT_EQ(h.size(), 6u);

    struct Case {
        json params;
        size_t hits;
    };
    const std::vector<Case> cases = {
        {{{"query", "deploys"}}, 10},                 // default limit
        {{{"query", "deploys"}, {"limit", "3"}}, 10}, // a quoted limit is absent
        {{{"query", "deploys"}, {"limit", 3}}, 3},
        {{{"query", "deploys"}, {"limit", 50}}, 14},
        {{{"query", "deploys"}, {"scope", ""}, {"limit", 50}}, 14}, // empty scope: every scope
        {{{"query", "deploys"}, {"scope", "bot"}, {"limit", 50}}, 13},
        {{{"query", "deploys"}, {"scope", "bot"}, {"targetId", "b1"}}, 1},
        {{{"query", "deploys"}, {"targetId", "nobody"}}, 0},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(result(*c, "memory/search", k.params)["hits"].size(), k.hits) << k.params.dump();
    }
    // A search within one scope the caller may read carries its revision.
    struct RevCase {
        json params;
        json rev; // null: no "rev" member
    };
    const std::vector<RevCase> revs = {
        {{{"query", "deploys"}, {"scope", "bot"}, {"targetId", "b2"}}, 12},
        {{{"query", "nothing"}, {"scope", "bot"}, {"targetId", "b1"}}, 1},
        {{{"query", "deploys"}, {"scope", "team"}, {"targetId", "team"}}, 1},
        {{{"query", "deploys"}, {"scope", "group"}, {"targetId", "g9"}}, 0},
        {{{"query", "deploys"}, {"scope", "bot"}}, nullptr},
        {{{"query", "deploys"}, {"targetId", "b1"}}, nullptr},
        {{{"query", "deploys"},
          {"scope", "group"},
          {"targetId", "g9"},
          {"actor", "bot"},
          {"callerBotId", "b1"}},
         nullptr},
    };
    for (const auto& k : revs) {
        json r = result(*c, "memory/search", k.params);
        EXPECT_EQ(r.contains("rev") ? r["rev"] : json(nullptr), k.rev) << k.params.dump();
    }
}

TEST_F(MemoryWire, JournalPagesWithTextCursors) {
    auto c = engine.connect();
    ASSERT_TRUE(c);
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) {
        ids.push_back(addEntry(*c, "team", "team", "note " + std::to_string(i), i)["journalId"]);
    }
    addEntry(*c, "bot", "b1", "elsewhere", 0);

    json all = result(*c, "memory/journal", {{"scope", "team"}});
    ASSERT_EQ(all["items"].size(), 5u);
    EXPECT_TRUE(all["nextCursor"].is_null());
    const json& item = all["items"][0];
    EXPECT_EQ(item["id"], ids[0]);
    EXPECT_EQ(item["scope"], "team");
    EXPECT_EQ(item["targetId"], "team");
    EXPECT_EQ(item["actor"], "user");
    EXPECT_EQ(item["op"], "add");
    EXPECT_TRUE(item["batchId"].is_null());
    EXPECT_TRUE(item["topic"].is_null());
    EXPECT_TRUE(item["before"].is_null());
    EXPECT_TRUE(item["after"].get<std::string>().starts_with("note 0 [id: mem_"));
    EXPECT_EQ(item["revBefore"], 0);
    EXPECT_EQ(item["revAfter"], 1);
    EXPECT_EQ(item.size(), 13u);

    struct Case {
        json params;
        std::vector<int> items; // indexes into ids
        json nextCursor;
    };
    const std::vector<Case> cases = {
        {{{"limit", 2}}, {0, 1}, 2},
        {{{"limit", 2}, {"cursor", "2"}}, {2, 3}, 4},
        {{{"limit", 2}, {"cursor", "4"}}, {4}, nullptr},
        {{{"limit", 2}, {"cursor", "+2"}}, {2, 3}, 4},
        {{{"cursor", "5"}}, {}, nullptr},
        {{{"cursor", "99999999999999999999999"}}, {0, 1, 2, 3, 4}, nullptr}, // overflow reads as 0
        {{{"cursor", 2}}, {0, 1, 2, 3, 4}, nullptr},
        {{{"cursor", "x"}}, {0, 1, 2, 3, 4}, nullptr},
        {{{"cursor", "-1"}}, {0, 1, 2, 3, 4}, nullptr},
        {{{"cursor", "+"}}, {0, 1, 2, 3, 4}, nullptr},
        {{{"limit", 0}, {"cursor", "1"}}, {}, 1},
        {{{"limit", "2"}}, {0, 1, 2, 3, 4}, nullptr},
    };
    for (const auto& k : cases) {
        json p = k.params;
        p["scope"] = "team";
        json page = result(*c, "memory/journal", p);
        std::vector<std::string> got, want;
        for (auto& i : page["items"]) {
            got.push_back(i["id"]);
        }
        for (int i : k.items) {
            want.push_back(ids[i]);
        }
        EXPECT_EQ(got, want) << k.params.dump();
        EXPECT_EQ(page["nextCursor"], k.nextCursor) << k.params.dump();
    }
    // No scope filter: every scope, oldest first; no actor is asked for.
    json every = result(*c, "memory/journal", {{"actor", "bot"}, {"callerBotId", "zz"}});
    EXPECT_EQ(every["items"].size(), 6u);
    EXPECT_EQ(every["items"][5]["scope"], "bot");
}

TEST(MemoryDispatch, WithoutAStoreEveryMethodSaysSo) {
    using mirel_server::memory::rpc::dispatch;
    for (const char* m : {"memory/list", "memory/read", "memory/write", "memory/undo", "memory/search",
                          "memory/journal", "memory/other"}) {
        auto out = dispatch(nullptr, m, json::object(), "r1");
        EXPECT_EQ(out.response, (json{{"jsonrpc", "2.0"},
                                      {"id", "r1"},
                                      {"error",
                                       {{"code", "INVALID_PARAMS"},
                                        {"message", "memory root is not configured"},
                                        {"retryable", false}}}}))
            << m;
        EXPECT_FALSE(out.notification);
    }
}

TEST(MemoryDispatch, AnOtherMethodNameIsInvalidParams) {
    TempDir dir("mdisp");
    auto store = mirel_server::memory::MemoryEngine::open(dir.path() / "memory", nullptr,
                                                          mirel_server::memory::StaticPolicy::open());
    ASSERT_TRUE(store);
    auto out = mirel_server::memory::rpc::dispatch(*store, "memory/other", json::object(), "r2");
    EXPECT_EQ(out.response["error"], (json{{"code", "INVALID_PARAMS"},
                                           {"message", "invalid params: method=memory/other"},
                                           {"retryable", false}}));
    EXPECT_FALSE(out.notification);
}

TEST(MemoryDispatch, CursorText) {
    using mirel_server::memory::rpc::parse_cursor;
    struct Case {
        const char* text;
        uint64_t value;
    };
    for (auto k : std::vector<Case>{{"", 0},
                                    {"0", 0},
                                    {"7", 7},
                                    {"+12", 12},
                                    {"+", 0},
                                    {"-3", 0},
                                    {"1x", 0},
                                    {" 1", 0},
                                    {"18446744073709551615", UINT64_MAX},
                                    {"18446744073709551616", 0}}) {
        EXPECT_EQ(parse_cursor(k.text), k.value) << k.text;
    }
}

} // namespace
