// The persisted roster of the qex-base kind over a real socket: each change
// and its answer, what "roster/list" then answers, and the roster file
// across restarts, kills and damage.
#include <atomic>
#include <csignal>
#include <thread>

#include "FileReplaceCounter.h"
#include "Wait.h"
#include "qex_base_support.h"

using namespace qex_test;
using mirel::testing::readFile;
using mirel::testing::writeFile;

namespace {

const json* botIn(const json& list, const std::string& id) {
    for (const auto& b : list["bots"]) {
        if (b["id"] == id) {
            return &b;
        }
    }
    return nullptr;
}

std::vector<std::string> tagNames(const json& list) {
    std::vector<std::string> out;
    for (const auto& t : list["tags"]) {
        out.push_back(t["name"]);
    }
    return out;
}

} // namespace

class Roster : public QexBaseEngine {};

TEST_F(Roster, EveryChangeShowsInTheListAndSurvivesAKill) {
    auto engine = start();
    auto c = engine->connect();
    ASSERT_TRUE(c);
    EXPECT_EQ(call(*c, "roster/list"), (json{{"bots", json::array()},
                                             {"groups", json::array()},
                                             {"tags", json::array()},
                                             {"workspaces", json::array()}}));

    json ws = call(*c, "roster/upsertWorkspace",
                   {{"id", "w1"}, {"name", "Docs"}, {"path", "/tmp/docs"}, {"isDefault", false}});
    EXPECT_EQ(ws["workspace"]["id"], "w1");
    EXPECT_EQ(ws["workspace"]["path"], "/tmp/docs");

    json made = call(*c, "roster/upsertBot",
                     {{"id", " b1 "},
                      {"name", "Ada"},
                      {"kind", "single"},
                      {"workspaceId", "w1"},
                      {"iconColor", "#112233"},
                      {"tags", {"work"}},
                      {"lastActiveAt", 1700000000000}});
    const std::string session = made["sessionId"];
    EXPECT_TRUE(session.starts_with("ses_")) << made.dump();
    EXPECT_EQ(made["bot"]["currentSessionId"], session);
    EXPECT_EQ(made["bot"]["id"], "b1");

    json list = call(*c, "roster/list");
    const json* b1 = botIn(list, "b1");
    ASSERT_TRUE(b1) << list.dump();
    EXPECT_EQ((*b1)["name"], "Ada");
    EXPECT_EQ((*b1)["kind"], "single");
    EXPECT_EQ((*b1)["workspaceId"], "w1");
    EXPECT_EQ((*b1)["iconColor"], "#112233");
    EXPECT_EQ((*b1)["tags"], json({"work"}));
    EXPECT_EQ((*b1)["lastActiveAt"], 1700000000000);
    EXPECT_EQ((*b1)["currentSessionId"], session);
    EXPECT_TRUE((*b1).contains("createdAt"));
    EXPECT_EQ(tagNames(list), (std::vector<std::string>{"work"})) << "a tag a bot names is listed";

    // A rename without "workspaceId" keeps the workspace and the session;
    // an explicit null moves the bot to the default workspace.
    json renamed = call(*c, "roster/upsertBot", {{"id", "b1"}, {"name", "Ada L"}, {"kind", "single"}});
    EXPECT_EQ(renamed["sessionId"], session);
    list = call(*c, "roster/list");
    EXPECT_EQ((*botIn(list, "b1"))["workspaceId"], "w1");
    call(*c, "roster/upsertBot",
         {{"id", "b1"}, {"name", "Ada L"}, {"kind", "single"}, {"workspaceId", nullptr}});
    list = call(*c, "roster/list");
    EXPECT_FALSE((*botIn(list, "b1")).contains("workspaceId"));
    EXPECT_EQ((*botIn(list, "b1"))["name"], "Ada L");

    // Groups and their members.
    newBot(*c, "b2");
    newBot(*c, "g1", "group");
    EXPECT_EQ(call(*c, "roster/setGroupMembers",
                   {{"groupId", "g1"},
                    {"members", {{{"botId", "b1"}, {"role", "lead"}}, {{"botId", "b2"}}}},
                    {"replyMode", "all"}}),
              (json{{"groupId", "g1"}}));
    list = call(*c, "roster/list");
    EXPECT_EQ((*botIn(list, "g1"))["kind"], "group");
    ASSERT_EQ(list["groups"].size(), 1u);
    EXPECT_EQ(list["groups"][0], (json{{"groupId", "g1"},
                                       {"members", {{{"botId", "b1"}, {"role", "lead"}}, {{"botId", "b2"}}}},
                                       {"replyMode", "all"}}));

    // Tags: create, set, rename, delete.
    EXPECT_EQ(call(*c, "roster/createTag", {{"name", " home "}})["tag"]["name"], "home");
    EXPECT_EQ(call(*c, "roster/setBotTags", {{"botId", "b2"}, {"tags", {"home", "work"}}}),
              (json{{"botId", "b2"}, {"tags", {"home", "work"}}}));
    EXPECT_EQ(call(*c, "roster/renameTag", {{"oldName", "work"}, {"newName", "job"}})["tag"]["name"], "job");
    list = call(*c, "roster/list");
    EXPECT_EQ((*botIn(list, "b1"))["tags"], json({"job"}));
    EXPECT_EQ((*botIn(list, "b2"))["tags"], json({"home", "job"}));
    EXPECT_EQ(call(*c, "roster/deleteTag", {{"name", "home"}}), (json{{"deleted", true}, {"ok", true}}));
    EXPECT_EQ(call(*c, "roster/deleteTag", {{"name", "home"}}), (json{{"deleted", false}, {"ok", true}}));
    list = call(*c, "roster/list");
    EXPECT_EQ(tagNames(list), (std::vector<std::string>{"job"}));
    EXPECT_EQ((*botIn(list, "b2"))["tags"], json({"job"}));

    // Deleting a workspace sends its bots to the default one; deleting a bot
    // takes it out of its groups.
    call(*c, "roster/upsertBot", {{"id", "b2"}, {"name", "Bo"}, {"kind", "single"}, {"workspaceId", "w1"}});
    EXPECT_EQ(call(*c, "roster/deleteWorkspace", {{"id", "w1"}}), (json{{"deleted", true}, {"ok", true}}));
    list = call(*c, "roster/list");
    EXPECT_TRUE(list["workspaces"].empty());
    EXPECT_FALSE((*botIn(list, "b2")).contains("workspaceId"));
    EXPECT_EQ(call(*c, "roster/deleteBot", {{"id", "b2"}}), (json{{"deleted", true}, {"ok", true}}));
    EXPECT_EQ(call(*c, "roster/deleteBot", {{"id", "b2"}}), (json{{"deleted", false}, {"ok", true}}));
    list = call(*c, "roster/list");
    EXPECT_EQ(botIn(list, "b2"), nullptr);
    EXPECT_EQ(list["groups"][0]["members"], json({{{"botId", "b1"}, {"role", "lead"}}}));

    // The plain roster methods work on the same roster.
    json entry = call(*c, "roster/get", {{"id", "g1"}});
    EXPECT_EQ(entry["is_group"], true);
    EXPECT_EQ(entry["member_ids"], json({"b1"}));
    EXPECT_EQ(call(*c, "roster/upsert", {{"id", "b3"}, {"name", "Cy"}, {"tags", {"job"}}})["handle"], "b3");
    EXPECT_NE(botIn(call(*c, "roster/list"), "b3"), nullptr);
    EXPECT_EQ(call(*c, "roster/delete", {{"id", "b3"}}), true);

    // Tags a bot names that the roster lacks are added in the order named.
    call(*c, "roster/setBotTags", {{"botId", "b1"}, {"tags", {"zeta", "job", "alpha", "zeta"}}});
    EXPECT_EQ(tagNames(call(*c, "roster/list")), (std::vector<std::string>{"job", "zeta", "alpha"}));

    const json before = call(*c, "roster/list");
    engine->kill();
    auto again = start();
    auto c2 = again->connect();
    ASSERT_TRUE(c2);
    EXPECT_EQ(call(*c2, "roster/list"), before);

    // 0600 in a 0700 folder.
    EXPECT_EQ(std::filesystem::status(rosterFile()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::status(engineHome()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST_F(Roster, RefusedParamsChangeNothing) {
    auto engine = start();
    auto c = engine->connect();
    ASSERT_TRUE(c);
    newBot(*c, "b1");
    const std::string file = readFile(rosterFile());
    const json list = call(*c, "roster/list");

    struct Case {
        const char* method;
        json params;
        const char* message;
    };
    const Case cases[] = {
        {"roster/upsertBot", {{"id", "  "}, {"name", "x"}}, "id is required"},
        {"roster/upsertBot", {{"id", "b2"}, {"name", 7}}, "name: expected a string"},
        {"roster/upsertBot",
         {{"id", "b2"}, {"name", "x"}, {"tags", {"a", 1}}},
         "tags: expected an array of strings"},
        {"roster/upsertBot",
         {{"id", "b2"}, {"name", "x"}, {"workspaceId", 3}},
         "workspaceId: expected a string or null"},
        {"roster/upsertBot",
         {{"id", "b2"}, {"name", "x"}, {"lastActiveAt", 1.5}},
         "lastActiveAt: expected a whole 64-bit integer"},
        {"roster/upsertWorkspace",
         {{"id", "w"}, {"name", "W"}, {"isDefault", "yes"}},
         "isDefault: expected a boolean"},
        {"roster/createTag", {{"name", ""}}, "name is required"},
        {"roster/renameTag", {{"oldName", "a"}}, "newName: missing"},
        {"roster/setBotTags", {{"botId", "nobody"}, {"tags", json::array()}}, "no bot with id nobody"},
        {"roster/setBotTags", {{"botId", "b1"}}, "tags: missing"},
        {"roster/setGroupMembers",
         {{"groupId", "b1"}, {"members", json::array()}},
         "no group bot with id b1"},
        {"roster/setGroupMembers",
         {{"groupId", "b1"}, {"members", {{{"name", "x"}}}}},
         "members[0].botId: missing"},
        {"roster/deleteBot", json::array(), "params: expected an object"},
        {"roster/upsert",
         {{"id", "g"}, {"name", "G"}, {"is_group", true}, {"member_ids", {"b1"}}},
         "group requires at least 2 members"},
    };
    for (const auto& k : cases) {
        json err = callError(*c, k.method, k.params);
        EXPECT_EQ(err["code"], "INVALID_PARAMS") << k.method << " " << k.params.dump();
        EXPECT_EQ(err["message"], k.message) << k.method << " " << k.params.dump();
    }
    EXPECT_EQ(call(*c, "roster/list"), list);
    EXPECT_EQ(readFile(rosterFile()), file);
}

TEST_F(Roster, AnUnreadableFileIsSetAsideWithAWarningAndTheRosterStartsEmpty) {
    const std::string damaged =
        R"({"schemaVersion":1,"bots":[{"id":"b1"}],"workspaces":[],"tags":[],"groups":[]})";
    for (const std::string& bytes : {std::string("{not json"), damaged}) {
        std::filesystem::remove_all(engineHome());
        writeFile(rosterFile(), bytes);
        auto engine = start();
        auto c = engine->connect();
        ASSERT_TRUE(c);
        EXPECT_TRUE(call(*c, "roster/list")["bots"].empty());
        const std::string log = engine->logText();
        EXPECT_NE(log.find(R"("level":"WARN","module":"qex.roster","event":"state.file_unreadable")"),
                  std::string::npos)
            << log;

        // The bad file is kept beside, byte for byte, and a change writes a new one.
        std::vector<std::filesystem::path> aside;
        for (const auto& e : std::filesystem::directory_iterator(engineHome())) {
            if (e.path().filename().string().starts_with("roster.json.corrupt-")) {
                aside.push_back(e.path());
            }
        }
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readFile(aside[0]), bytes);
        newBot(*c, "b9");
        EXPECT_EQ(readFile(aside[0]), bytes);
        EXPECT_NE(botIn(json::parse(readFile(rosterFile())), "b9"), nullptr);
    }
}

TEST_F(Roster, AKillInTheMiddleOfWritingLeavesTheOldOrTheNewRoster) {
    auto engine = start();
    auto c = engine->connect();
    ASSERT_TRUE(c);
    // Changes go out without waiting for their answers; the engine is
    // killed while it writes.
    int answered = 0;
    const int sent = 400;
    std::thread sender([&] {
        for (int i = 0; i < sent; ++i) {
            if (!c->send({{"jsonrpc", "2.0"},
                          {"id", "u" + std::to_string(i)},
                          {"method", "roster/upsertBot"},
                          {"params",
                           {{"id", "b" + std::to_string(i)},
                            {"name", std::string(200, 'n')},
                            {"kind", "single"}}}})) {
                return;
            }
        }
    });
    while (answered < 40) {
        auto line = c->readJson(10s);
        ASSERT_TRUE(line);
        if (line->contains("result")) {
            ++answered;
        }
    }
    engine->process().signal(SIGKILL);
    while (auto line = c->readJson(2s)) {
        if (line->contains("result")) {
            ++answered;
        }
    }
    sender.join();
    engine->kill();

    auto again = start();
    auto c2 = again->connect();
    ASSERT_TRUE(c2);
    const json list = call(*c2, "roster/list");
    EXPECT_EQ(again->logText().find("state.file_unreadable"), std::string::npos) << "the file was whole";
    const int kept = static_cast<int>(list["bots"].size());
    EXPECT_GE(kept, answered) << "every answered change was on disk";
    EXPECT_LE(kept, sent);
    // Kept in the order they were made: a prefix of what was sent.
    for (int i = 0; i < kept; ++i) {
        EXPECT_EQ(list["bots"][i]["id"], "b" + std::to_string(i));
    }
}

TEST_F(Roster, ThePlainKindKeepsItsOwnRosterAndLeavesThePersistedOneAlone) {
    {
        auto engine = start();
        auto c = engine->connect();
        newBot(*c, "b1");
    }
    const std::string file = readFile(rosterFile());
    {
        auto plain = start(/*plain=*/true);
        auto c = plain->connect();
        ASSERT_TRUE(c);
        EXPECT_EQ(call(*c, "roster/list"), (json{{"bots", json::array()}}));
        EXPECT_EQ(callError(*c, "roster/upsertBot", {{"id", "b2"}, {"name", "x"}})["code"], "NOT_SUPPORTED");
        EXPECT_EQ(callError(*c, "remote.settings.mutate", {{"patch", json::object()}})["code"],
                  "NOT_SUPPORTED");
        EXPECT_EQ(call(*c, "runtime/initialize")["engineKind"], "mirel-server");
        call(*c, "roster/upsert", {{"id", "p1"}, {"name", "Plain"}});
    }
    EXPECT_EQ(readFile(rosterFile()), file);
    auto engine = start();
    auto c = engine->connect();
    json list = call(*c, "roster/list");
    ASSERT_EQ(list["bots"].size(), 1u);
    EXPECT_EQ(list["bots"][0]["id"], "b1");
}

TEST_F(Roster, HandshakeAndMetricsReportTheKind) {
    auto engine = start();
    auto c = engine->connect();
    ASSERT_TRUE(c);
    json init = call(*c, "runtime/initialize", {{"clientVersion", "0.1.0"}, {"protocolVersion", "1.0"}});
    EXPECT_EQ(init["engineKind"], "qex-base");
    EXPECT_EQ(init["protocolVersion"], "1.0");
    EXPECT_EQ(init["capabilities"], json({"chat.core", "tools.basic", "memory.basic", "plugins.qex"}));
    EXPECT_EQ(call(*c, "runtime/metrics")["engineKind"], "qex-base");
    EXPECT_NE(engine->logText().find(R"("event":"handshake.ok","extra":"qex-base")"), std::string::npos);
}

TEST_F(Roster, SessionUpdatedReachesEveryListeningConnectionAndNoOneShot) {
    auto engine = start(false, {}, kToken);
    auto maker = engine->connect();
    auto busy = engine->connect();  // has made a request of its own
    auto quiet = engine->connect(); // has sent nothing
    auto oneShot = engine->connect();
    auto oneShotHandshake = engine->connect();
    // The application's persistent connection: its handshake proves the
    // launch token, and it goes on listening.
    auto app = engine->connectProven();
    ASSERT_TRUE(maker && busy && quiet && oneShot && oneShotHandshake && app);
    call(*busy, "roster/list");
    call(*oneShot, "runtime/ping");
    call(*oneShotHandshake, "runtime/initialize", {{"clientVersion", "0.1.0"}});

    const std::string session = newBot(*maker, "b1");
    auto isUpdate = [&](const json& l) {
        return l.value("method", "") == "session.updated" && l["params"].value("sessionId", "") == session;
    };
    for (LineClient* c : {maker.get(), busy.get(), quiet.get(), app.get()}) {
        auto note = c->waitFor(isUpdate, 5s);
        ASSERT_TRUE(note);
        EXPECT_EQ(
            *note,
            (json{{"jsonrpc", "2.0"}, {"method", "session.updated"}, {"params", {{"sessionId", session}}}}));
    }
    for (LineClient* c : {oneShot.get(), oneShotHandshake.get()}) {
        EXPECT_FALSE(c->readLine(500ms)) << "a one-shot connection reads one line only";
    }
    // The proven connection keeps serving after the notification.
    EXPECT_EQ(call(*app, "roster/list")["bots"].size(), 1u);

    // A rename keeps the session: nothing is announced.
    call(*maker, "roster/upsertBot", {{"id", "b1"}, {"name", "again"}, {"kind", "single"}});
    EXPECT_FALSE(
        busy->waitFor([](const json& l) { return l.value("method", "") == "session.updated"; }, 500ms));
}

TEST_F(Roster, AListenerThatNeverReadsHoldsUpNoRequestAndIsLetGo) {
    auto engine = start();
    auto maker = engine->connect();
    auto reading = engine->connect();
    auto deaf = engine->connect(); // listens, never reads
    ASSERT_TRUE(maker && reading && deaf);
    call(*reading, "roster/list");
    call(*deaf, "roster/list");
    // Far more notifications than the deaf listener's socket holds: every
    // request is still answered, the reader hears each one, and the deaf
    // one is dropped once its backlog passes its bound.
    constexpr int kBots = 1000;
    auto isUpdate = [](const json& l) { return l.value("method", "") == "session.updated"; };
    // The creations go in batches, each answered before the next is sent (a
    // change per request would rewrite the whole roster file a thousand
    // times over).
    constexpr int kBatch = 50;
    int heard = 0;
    for (int from = 0; from < kBots; from += kBatch) {
        for (int i = from; i < from + kBatch; ++i) {
            ASSERT_TRUE(maker->send(
                {{"jsonrpc", "2.0"},
                 {"id", "b" + std::to_string(i)},
                 {"method", "roster/upsertBot"},
                 {"params", {{"id", "b" + std::to_string(i)}, {"name", "n"}, {"kind", "single"}}}}));
        }
        for (int i = from; i < from + kBatch; ++i) {
            const std::string id = "b" + std::to_string(i);
            auto r = maker->waitFor([&](const json& l) { return l.value("id", "") == id; }, 60s);
            ASSERT_TRUE(r && r->contains("result")) << "bot " << i << ": " << (r ? r->dump() : "no answer");
        }
        for (int i = from; i < from + kBatch; ++i) {
            heard += reading->waitFor(isUpdate, 10s) ? 1 : 0;
        }
    }
    EXPECT_EQ(heard, kBots);
    EXPECT_TRUE(deaf->waitForClose(30s));
    EXPECT_NE(engine->logText().find(R"("event":"client.too_slow","extra":"notificationQueueFull")"),
              std::string::npos);
}

TEST_F(Roster, ValuesBeyondTheirBoundsAreRefusedAndChangeNothing) {
    auto engine = start();
    auto c = engine->connect();
    ASSERT_TRUE(c);
    newBot(*c, "b1");
    call(*c, "roster/createTag", {{"name", "t"}});
    const json list = call(*c, "roster/list");
    const std::string file = readFile(rosterFile());
    const std::string name513(513, 'n'), text257(257, 'x'), path4097 = "/" + std::string(4096, 'p');
    json manyTags = json::array();
    for (int i = 0; i < 257; ++i) {
        manyTags.push_back("t" + std::to_string(i));
    }
    json manyMembers = json::array();
    for (int i = 0; i < 257; ++i) {
        manyMembers.push_back({{"botId", "b" + std::to_string(i)}});
    }
    struct Case {
        const char* method;
        json params;
        const char* message;
    };
    const Case cases[] = {
        {"roster/upsertBot", {{"id", "b2"}, {"name", name513}}, "name: longer than 512 bytes"},
        {"roster/upsertBot", {{"id", text257}, {"name", "n"}}, "id: longer than 256 bytes"},
        {"roster/upsertBot",
         {{"id", "b2"}, {"name", "n"}, {"iconColor", text257}},
         "iconColor: longer than 256 bytes"},
        {"roster/upsertBot",
         {{"id", "b2"}, {"name", "n"}, {"workspacePath", path4097}},
         "workspacePath: longer than 4096 bytes"},
        {"roster/upsertBot", {{"id", "b2"}, {"name", "n"}, {"tags", manyTags}}, "tags: more than 256 items"},
        {"roster/upsertBot",
         {{"id", "b2"}, {"name", "n"}, {"tags", {text257}}},
         "tags: longer than 256 bytes"},
        {"roster/upsertWorkspace",
         {{"id", "w"}, {"name", "W"}, {"path", path4097}},
         "path: longer than 4096 bytes"},
        {"roster/createTag", {{"name", name513}}, "name: longer than 512 bytes"},
        {"roster/renameTag", {{"oldName", "t"}, {"newName", name513}}, "newName: longer than 512 bytes"},
        {"roster/setGroupMembers",
         {{"groupId", "b1"}, {"members", manyMembers}},
         "members: more than 256 items"},
        {"roster/upsert", {{"id", "b3"}, {"name", name513}}, "name: longer than 512 bytes"},
    };
    for (const auto& k : cases) {
        json err = callError(*c, k.method, k.params);
        EXPECT_EQ(err["code"], "INVALID_PARAMS") << k.method;
        EXPECT_EQ(err["message"], k.message) << k.method;
    }
    EXPECT_EQ(call(*c, "roster/list"), list);
    EXPECT_EQ(readFile(rosterFile()), file);

    // The settings and plug-in switches too.
    json err = callError(*c, "remote.settings.mutate", {{"patch", {{"language", text257}}}});
    EXPECT_EQ(err["code"], "INVALID_PARAMS");
    EXPECT_EQ(err["message"], "patch.language: longer than 256 bytes");
    err = callError(*c, "plugin/toggle", {{"id", text257}, {"enabled", true}});
    EXPECT_EQ(err["code"], "INVALID_PARAMS");
    EXPECT_EQ(err["message"], "id: longer than 256 bytes");
    // Many small values cannot add up without bound either.
    json block = json::object();
    for (int i = 0; i < 250; ++i) {
        block["v" + std::to_string(i)] = std::string(250, 'v');
    }
    bool refused = false;
    for (int i = 0; i < 20 && !refused; ++i) {
        auto r = c->request("remote.settings.mutate", {{"patch", {{"k" + std::to_string(i), block}}}});
        ASSERT_TRUE(r);
        refused = r->contains("error");
        if (refused) {
            EXPECT_EQ((*r)["error"]["code"], "INVALID_PARAMS") << r->dump();
        }
    }
    EXPECT_TRUE(refused);
}

TEST_F(Roster, ABurstOfChangesCostsFewWritesAndEveryAnsweredOneSurvivesAKill) {
    auto engine = start();
    ASSERT_TRUE(engine->connect());
    call(*engine->connect(), "roster/createTag", {{"name", "first"}}); // the file exists
    mirel::testing::FileReplaceCounter writes(rosterFile());
    constexpr int kClients = 16, kEach = 25;
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < kClients; ++t) {
        clients.emplace_back([&, t] {
            auto c = engine->connect();
            for (int i = 0; c && i < kEach; ++i) {
                const std::string id = "b" + std::to_string(t) + "-" + std::to_string(i);
                auto r = c->request("roster/upsertBot", {{"id", id}, {"name", id}});
                if (r && r->contains("result")) {
                    ++answered;
                }
            }
        });
    }
    for (auto& t : clients) {
        t.join();
    }
    ASSERT_EQ(answered.load(), kClients * kEach);
    EXPECT_LE(writes.count(), kClients * kEach / 2) << "nearly a write per change";

    engine->kill();
    auto again = start();
    const json list = call(*again->connect(), "roster/list");
    EXPECT_EQ(list["bots"].size(), static_cast<size_t>(kClients * kEach));
}

// Changes pipelined on one connection, without waiting for their answers,
// are saved together: a few writes for the whole burst, not one each, and
// every change answered, in order.
TEST_F(Roster, APipelinedBurstOnOneConnectionCostsAFewWrites) {
    auto engine = start();
    auto c = engine->connect();
    ASSERT_TRUE(c);
    call(*c, "roster/createTag", {{"name", "first"}}); // the file exists
    mirel::testing::FileReplaceCounter writes(rosterFile());
    constexpr int kBurst = 2000;
    std::string burst;
    for (int i = 0; i < kBurst; ++i) {
        burst += json({{"jsonrpc", "2.0"},
                       {"id", "u" + std::to_string(i)},
                       {"method", "roster/upsertBot"},
                       {"params", {{"id", "b" + std::to_string(i)}, {"name", "n"}, {"tags", {"t"}}}}})
                     .dump() +
                 "\n";
    }
    std::thread sender([&] { c->sendRaw(burst); });
    int answered = 0;
    while (answered < kBurst) {
        auto line = c->readJson(30s);
        ASSERT_TRUE(line) << answered << " answered";
        if (line->contains("id")) {
            ASSERT_TRUE(line->contains("result")) << line->dump();
            EXPECT_EQ((*line)["id"], "u" + std::to_string(answered));
            ++answered;
        }
    }
    sender.join();
    EXPECT_LE(writes.count(), kBurst / 50) << "nearly a write per change";
    const json list = call(*c, "roster/list");
    EXPECT_EQ(list["bots"].size(), static_cast<size_t>(kBurst));
    engine->kill();
    EXPECT_EQ(call(*start()->connect(), "roster/list"), list);
}
