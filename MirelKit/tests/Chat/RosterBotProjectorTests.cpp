#include <gtest/gtest.h>

#include <fstream>

#include "../FailureKind.h"
#include "Chat/RosterBotProjector.h"
#include "EngineProcess.h"
#include "FakeEngine.h"
#include "Logging/InMemoryLogSink.h"
#include "Protocol/JsonReader.h"
#include "Protocol/NDJSONCodec.h"
#include "TempDir.h"
#include "Transport/PersistentUDSClient.h"

using namespace mirel;
using mirel::testing::failureKind;
using mirel::testing::FakeEngine;
using nlohmann::json;
namespace P = mirel::RosterBotProjector;
using namespace std::chrono_literals;

namespace {

RosterBotSidebarItem item(QString id, QString name, QString workspace = {},
                          QString color = P::defaultIconColor) {
    RosterBotSidebarItem i;
    i.id = std::move(id);
    i.name = std::move(name);
    i.workspace = std::move(workspace);
    i.iconColorHex = std::move(color);
    return i;
}

// A fake engine answering each request with `result` (the JSON of "result")
// or, when it starts with "!", an error with that code.
struct RosterEngine {
    mirel::testing::TempDir dir{"rp"};
    std::string result = "{}";
    std::unique_ptr<FakeEngine> engine;
    std::shared_ptr<PersistentUDSClient> uds;

    RosterEngine() {
        engine = std::make_unique<FakeEngine>(
            dir / "e.sock",
            FakeEngine::answerEach([this](const std::string& line) -> std::optional<std::string> {
                const auto id = json::parse(line).at("id").dump();
                if (!result.empty() && result[0] == '!') {
                    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"code":")" + result.substr(1) +
                           R"(","message":"m","retryable":false}})";
                }
                return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)" + result + "}";
            }));
        uds = PersistentUDSClient::make(QString::fromStdString(engine->path().string()), nullptr);
    }
    ~RosterEngine() { uds->disconnect(); }
    json lastParams() const {
        const auto r = engine->received();
        return json::parse(r.back());
    }
};

} // namespace

TEST(RosterBotProjector, GroupKindIsOneWordInAnyCase) {
    for (const char* yes : {"group", "Group", "GROUP\n", "  group "}) {
        EXPECT_TRUE(P::isGroupKind(yes)) << yes;
    }
    for (const char* no : {"groups", "single", "", "gr oup"}) {
        EXPECT_FALSE(P::isGroupKind(no)) << no;
    }
}

TEST(RosterBotProjector, AnEmptyRosterGivesEmptyListsAndOutcome) {
    const std::string bytes = R"({"bots":[]})";
    EXPECT_EQ(P::parseSnapshot(bytes), RosterSnapshot{});
    EXPECT_EQ(P::sidebarOutcome(bytes).kind, P::SidebarApplyOutcome::Kind::rosterEmpty);
    EXPECT_TRUE(P::sessionBindingRows(bytes).empty());
    EXPECT_EQ(P::sidebarOutcome(R"({"bots":[{"id":"  "}]})").kind, P::SidebarApplyOutcome::Kind::rosterEmpty);
}

TEST(RosterBotProjector, UnreadableListsFailEveryReader) {
    for (const char* bytes : {"{}", "nope", R"({"bots":[{"lastActiveAt":1700000000000.5}]})",
                              R"({"bots":[{"lastActiveAt":"1700000000000"}]})",
                              R"({"bots":[],"tags":[{"id":"t"}]})", R"({"bots":[{"tags":"a"}]})"}) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(failureKind([&] { P::parseSnapshot(bytes); }), "JsonReadError");
        EXPECT_EQ(failureKind([&] { P::parseEntries(bytes); }), "JsonReadError");
        EXPECT_EQ(P::sidebarOutcome(bytes).kind, P::SidebarApplyOutcome::Kind::decodeFailed);
    }
    EXPECT_EQ(failureKind([&] { P::sessionBindingRows("{}"); }), "JsonReadError");
}

TEST(RosterBotProjector, SnapshotRowsAreTrimmedResolvedAndKeptInOrder) {
    const std::string bytes = R"({
      "workspaces":[{"id":"w1","name":"Docs","isDefault":false,"path":"/d","createdAt":5},
                    {"id":"w0","name":"Home","isDefault":true},
                    {"id":" w2 ","name":"Padded","isDefault":false}],
      "bots":[
        {"id":"  b1 ","name":"   "},
        {"name":"no id"},
        {"id":"b2","name":"Two","kind":"Group","workspaceId":" w1 ","iconColor":" #112233 ","tags":["x"," y"],
         "lastActiveAt":1700000000000,"createdAt":1600000000000,"currentSessionId":"s2"},
        {"id":"b3","name":"Three","kind":"groups","workspaceId":"w0","iconColor":"  "},
        {"id":"b4","name":"Four","workspaceId":"w9"},
        {"id":"b5","name":"Five","workspaceId":"w2"},
        {"id":"b6","name":"Six","workspaceId":"   ","workspace_id":"w1","is_group":true,"handle":"h"},
        {"id":"b2","name":"Again"}
      ],
      "tags":[{"id":"t1","name":"x"}],
      "groups":[{"groupId":"b2","members":[{"botId":"b3","role":"lead"}],"replyMode":"all"}]
    })";
    const auto snap = P::parseSnapshot(bytes);
    ASSERT_EQ(snap.workspaces.size(), 3u);
    EXPECT_EQ(snap.workspaces[0], (RosterWorkspaceWire{"w1", "Docs", QString("/d"), false, 5}));
    EXPECT_EQ(snap.tags, (std::vector<RosterTagWire>{{"t1", "x"}}));
    ASSERT_EQ(snap.groups.size(), 1u);
    EXPECT_EQ(snap.groups[0].members[0],
              (RosterGroupMemberWire{"b3", std::nullopt, std::nullopt, QString("lead")}));

    auto two = item("b2", "Two", "Docs", "#112233");
    two.isGroup = true;
    two.tags = {"x", " y"};
    two.lastActiveAtMs = 1700000000000;
    two.createdAtMs = 1600000000000;
    const std::vector<RosterBotSidebarItem> expected = {
        item("b1", "b1"),         two,
        item("b3", "Three"),                                // default workspace shows as none
        item("b4", "Four", "w9"), item("b5", "Five", "w2"), // the padded workspace id matches no bot
        item("b6", "Six"),        item("b2", "Again"),
    };
    EXPECT_EQ(snap.bots, expected);
    EXPECT_EQ(P::sidebarOutcome(bytes),
              (P::SidebarApplyOutcome{P::SidebarApplyOutcome::Kind::bots, expected}));
    EXPECT_EQ(P::sessionBindingRows(bytes), (std::vector<RosterBotSessionRow>{{"b2", QString("s2")}}));
}

TEST(RosterBotProjector, EntriesKeepTheColourAndProjectionDoesNotResolveWorkspaces) {
    const std::string bytes = R"({"bots":[
        {"id":" b1 ","name":" One ","kind":"  ","workspaceId":" w1 ","iconColor":" #abc "},
        {"id":"b2","iconColor":"  "},
        {"id":""}
    ]})";
    const auto entries = P::parseEntries(bytes);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (P::Entry{"b1", "One", "single", QString("w1"), QString(" #abc "), {}, {}, {}}));
    EXPECT_EQ(entries[1].name, "b2");
    EXPECT_EQ(entries[1].workspaceId, std::nullopt);

    const auto items = P::project(entries);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].workspace, "w1");
    EXPECT_EQ(items[0].iconColorHex, " #abc ") << "projection keeps the colour as received";
    EXPECT_EQ(items[1].iconColorHex, P::defaultIconColor);

    P::Entry bare{"e", "", "group", std::nullopt, std::nullopt, {}, {}, {}};
    const auto projected = P::project({bare, P::Entry{"  ", "x", "single", {}, {}, {}, {}, {}}});
    ASSERT_EQ(projected.size(), 1u);
    EXPECT_EQ(projected[0].name, "") << "projection has no name fallback";
    EXPECT_TRUE(projected[0].isGroup);
}

TEST(RosterBotProjector, FetchValidatesAndRewritesTheListResult) {
    RosterEngine e;
    e.result = R"({"bots":[{"id":"b1","handle":"h","currentSessionId":"s1"}],"extra":1,"tags":[]})";
    const auto bytes = P::fetchListPayload(*e.uds);
    EXPECT_EQ(json::parse(bytes), json::parse(R"({"bots":[{"id":"b1","currentSessionId":"s1"}],"tags":[]})"));
    EXPECT_EQ(e.lastParams(),
              json::parse(R"({"jsonrpc":"2.0","id":"rpc_d1","method":"roster/list","params":{}})"));

    e.result = R"({"workspaces":[]})";
    EXPECT_EQ(failureKind([&] { P::fetchListPayload(*e.uds); }), "INVALID_PROTOCOL_FRAME");
    e.result = "!NOT_SUPPORTED";
    EXPECT_EQ(failureKind([&] { P::fetchListPayload(*e.uds); }), "NOT_SUPPORTED");
}

TEST(RosterBotProjector, FetchingTheSnapshotReadsWhatTheRewrittenPayloadReads) {
    RosterEngine e;
    for (
        const char* result : {
            R"({"bots":[]})",
            R"({"workspaces":[{"id":"w1","name":"Work","isDefault":false},{"id":"w0","name":"D","isDefault":true}],)"
            R"("bots":[{"id":" b1 ","name":"","kind":"Group","workspaceId":"w1","tags":["a","b"],)"
            R"("lastActiveAt":5,"createdAt":4,"extra":true},{"id":"b2","workspaceId":"w0"},{"id":"  "},)"
            R"({"id":"b3","workspaceId":"gone","iconColor":" #123456 "}],)"
            R"("tags":[{"id":"t","name":"a"}],"groups":[{"groupId":"b1","members":[{"botId":"b2"}]}]})",
        }) {
        e.result = result;
        const RosterSnapshot direct = P::fetchSnapshot(*e.uds);
        EXPECT_EQ(direct, P::parseSnapshot(P::fetchListPayload(*e.uds))) << result;
    }
    for (const auto& [result, failure] : std::vector<std::pair<std::string, std::string>>{
             {R"({"workspaces":[]})", "INVALID_PROTOCOL_FRAME"},
             {R"({"bots":[{"id":1}]})", "INVALID_PROTOCOL_FRAME"},
             // An answer that is not JSON inside fails its request (it is not
             // dropped, leaving the request waiting).
             {R"({"bots":[tru]})", "INVALID_PROTOCOL_FRAME"},
             {"!NOT_SUPPORTED", "NOT_SUPPORTED"},
         }) {
        e.result = result;
        EXPECT_EQ(failureKind([&] { P::fetchSnapshot(*e.uds); }), failure) << result;
    }
}

// The answer line is read straight into the snapshot and the session rows;
// whatever the line holds, the outcome is the general reader's.
TEST(RosterBotProjector, TheAnswerLineReadsAsTheGeneralReaderReadsItsResult) {
    const NDJSONCodec codec(nullptr);
    const auto line = [](const std::string& result) {
        return R"({"id":"r1","jsonrpc":"2.0","result":)" + result + "}";
    };
    for (
        const char* result : {
            R"({"bots":[]})",
            R"({"workspaces":[{"id":"w1","name":"Work","isDefault":false,"path":"/w","createdAt":3},)"
            R"({"id":"w0","name":"D","isDefault":true}],"bots":[{"id":" b1 ","name":"","kind":"Group",)"
            R"("workspaceId":"w1","tags":["a","b"],"lastActiveAt":5,"createdAt":4,"currentSessionId":" s1 "},)"
            R"({"id":"b2","workspaceId":"w0","currentSessionId":" "},{"id":"  "},{"id":"b3","iconColor":" #123456 "}],)"
            R"("tags":[{"id":"t","name":"a"}],"groups":[{"groupId":"b1","members":[{"botId":"b2","role":null,)"
            R"("name":"n"}],"replyMode":null}]})",
            R"({"workspaces":null,"bots":[{"id":"b1","name":null,"tags":null,"lastActiveAt":null}],"tags":null})",
            R"({"bots":[{"id":"b1","lastActiveAt":1.7e12,"createdAt":-5}]})",
            R"({"bots":[{"id":"b1","lastActiveAt":9223372036854775807}]})",
            R"({"bots":[{"id":"b1","x":{"a":[1,{"b":"}"}],"c":null},"currentSessionId":"s"}],"more":[[],{}]})",
            R"({"bots":[{"id":"a","id":"b"}]})",
            R"({"bots":[{"id":"b\"1","name":"\u673a\u5668 \ud83d\ude00"}]})",
        }) {
        const P::ListRead read = P::readListAnswer(codec, line(result));
        EXPECT_EQ(read.snapshot, P::parseSnapshot(result)) << result;
        EXPECT_EQ(read.sessions, P::sessionBindingRows(result)) << result;
    }
    // A result the snapshot cannot read: its bots' sessions still read when
    // the narrow reader reads them (the rows given), and the snapshot's
    // failure is kept; otherwise the whole answer fails.
    const std::vector<std::pair<const char*, std::optional<size_t>>> unreadable = {
        {R"({"workspaces":[]})", std::nullopt},
        {R"({"bots":[{"id":1}]})", std::nullopt},
        {R"({"bots":[{"id":"b","lastActiveAt":1.5,"currentSessionId":"s"}]})", 1},
        {R"({"bots":[{"id":"b","lastActiveAt":9223372036854775808}]})", 0},
        {R"({"bots":[{"id":"b","tags":["a",null],"currentSessionId":"s"}]})", 1},
        {R"({"bots":[{"id":"b","tags":"a","currentSessionId":"s"},{"id":"c","currentSessionId":"t"}]})", 2},
        {R"({"bots":[null]})", std::nullopt},
        {R"({"bots":{}})", std::nullopt},
        {R"({"bots":[],"workspaces":[{"id":"w","name":"n"}]})", 0},
        {R"({"bots":[{"id":"b","currentSessionId":"s"}],"groups":[{"groupId":"g"}]})", 1},
        {R"({"bots":[{"id":"b","currentSessionId":5}],"groups":[{"groupId":"g"}]})", std::nullopt},
    };
    for (const auto& [result, sessions] : unreadable) {
        EXPECT_EQ(failureKind([&] { P::parseSnapshot(result); }), "JsonReadError") << result;
        if (!sessions) {
            EXPECT_EQ(failureKind([&] { P::readListAnswer(codec, line(result)); }), "INVALID_PROTOCOL_FRAME")
                << result;
            continue;
        }
        const P::ListRead read = P::readListAnswer(codec, line(result));
        EXPECT_EQ(read.sessions.size(), *sessions) << result;
        EXPECT_EQ(read.sessions, P::sessionBindingRows(result)) << result;
        EXPECT_EQ(read.snapshot, RosterSnapshot{}) << result;
        ASSERT_TRUE(read.snapshotFailure) << result;
        EXPECT_EQ(failureKind([&] { std::rethrow_exception(read.snapshotFailure); }),
                  "INVALID_PROTOCOL_FRAME")
            << result;
    }
    // The envelope: any member order, a null error; an error answer carries
    // the engine's code; anything else does not read.
    EXPECT_EQ(
        P::readListAnswer(codec, R"({"result":{"bots":[{"id":"b"}]},"error":null,"id":"r","jsonrpc":"2.0"})")
            .snapshot.bots.size(),
        1u);
    for (
        const auto& [answer, failure] : std::vector<std::pair<std::string, std::string>>{
            {R"({"jsonrpc":"2.0","id":"r","error":{"code":"NOT_SUPPORTED","message":"m","retryable":false}})",
             "NOT_SUPPORTED"},
            {R"({"jsonrpc":"1.0","id":"r","result":{"bots":[]}})", "INVALID_PROTOCOL_FRAME"},
            {R"({"jsonrpc":"2.0","id":"r"})", "INVALID_PROTOCOL_FRAME"},
            {R"({"jsonrpc":"2.0","id":"r","result":{"bots":[]})", "INVALID_PROTOCOL_FRAME"},
            {R"([{"jsonrpc":"2.0","id":"r","result":{"bots":[]}}])", "INVALID_PROTOCOL_FRAME"},
        }) {
        EXPECT_EQ(failureKind([&] { P::readListAnswer(codec, answer); }), failure) << answer;
    }
}

TEST(RosterBotProjector, EveryMutationSendsItsRequestLine) {
    RosterEngine e;
    struct Case {
        const char* name;
        std::function<void(PersistentUDSClient&)> call;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"bot, group, null workspace",
         [](auto& u) {
             P::upsertBot(u, "b1", "One", true, std::nullopt, true, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt);
         },
         R"({"method":"roster/upsertBot","params":{"id":"b1","name":"One","kind":"group","workspaceId":null}})"},
        {"bot, rename",
         [](auto& u) {
             P::upsertBot(u, "b1", "One", false, std::nullopt, false, std::nullopt, QString("#fff"),
                          std::nullopt, std::nullopt);
         },
         R"({"method":"roster/upsertBot","params":{"id":"b1","name":"One","kind":"single","iconColor":"#fff"}})"},
        {"bot, all fields",
         [](auto& u) {
             P::upsertBot(u, " b1", "One", false, QString("w1"), false, QString("/w"), QString("#fff"),
                          std::vector<QString>{}, 1700000000000);
         },
         R"({"method":"roster/upsertBot","params":{"id":" b1","name":"One","kind":"single","workspaceId":"w1","workspacePath":"/w","iconColor":"#fff","tags":[],"lastActiveAt":1700000000000}})"},
        {"delete bot", [](auto& u) { P::deleteBot(u, "b1"); },
         R"({"method":"roster/deleteBot","params":{"id":"b1"}})"},
        {"workspace", [](auto& u) { P::upsertWorkspace(u, "w1", "Docs", QString("/d"), false); },
         R"({"method":"roster/upsertWorkspace","params":{"id":"w1","name":"Docs","path":"/d","isDefault":false}})"},
        {"workspace without path", [](auto& u) { P::upsertWorkspace(u, "w0", "Home", std::nullopt, true); },
         R"({"method":"roster/upsertWorkspace","params":{"id":"w0","name":"Home","isDefault":true}})"},
        {"delete workspace", [](auto& u) { P::deleteWorkspace(u, "w1"); },
         R"({"method":"roster/deleteWorkspace","params":{"id":"w1"}})"},
        {"create tag", [](auto& u) { P::createTag(u, "red"); },
         R"({"method":"roster/createTag","params":{"name":"red"}})"},
        {"rename tag", [](auto& u) { P::renameTag(u, "red", "blue"); },
         R"({"method":"roster/renameTag","params":{"oldName":"red","newName":"blue"}})"},
        {"delete tag", [](auto& u) { P::deleteTag(u, "red"); },
         R"({"method":"roster/deleteTag","params":{"name":"red"}})"},
        {"clear tags", [](auto& u) { P::setBotTags(u, "b1", {}); },
         R"({"method":"roster/setBotTags","params":{"botId":"b1","tags":[]}})"},
        {"group members",
         [](auto& u) {
             P::setGroupMembers(
                 u, "g1", {{"b1", QString("One"), std::nullopt, QString("lead")}, {"b2", {}, {}, {}}}, "all");
         },
         R"({"method":"roster/setGroupMembers","params":{"groupId":"g1","members":[{"botId":"b1","name":"One","role":"lead"},{"botId":"b2"}],"replyMode":"all"}})"},
    };
    e.result = R"({"ok":true})";
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.call(*e.uds);
        json expected = json::parse(c.line);
        expected["jsonrpc"] = "2.0";
        expected["id"] = "rpc_d" + std::to_string(++n);
        EXPECT_EQ(e.lastParams(), expected);
    }
}

TEST(RosterBotProjector, MutationResults) {
    RosterEngine e;
    auto upsert = [&] { return P::upsertBot(*e.uds, "b", "n", false, {}, false, {}, {}, {}, {}); };
    struct SessionCase {
        const char* result;
        std::optional<QString> session;
    } sessions[] = {
        {"{}", std::nullopt},
        {R"({"sessionId":"  s1 "})", QString("s1")},
        {R"({"bot":{"currentSessionId":"s2"}})", QString("s2")},
        {R"({"sessionId":"  ","bot":{"currentSessionId":"s2"}})", std::nullopt},
        {R"({"bot":{}})", std::nullopt},
    };
    for (const auto& c : sessions) {
        SCOPED_TRACE(c.result);
        e.result = c.result;
        EXPECT_EQ(upsert(), c.session);
    }
    struct DeleteCase {
        const char* result;
        std::string outcome; // "true", "false" or a failure
    } deletions[] = {
        {R"({"ok":true,"deleted":false})", "false"},
        {R"({"ok":true})", "true"},
        {R"({"ok":false})", "false"},
        {R"({"deleted":true})", "INVALID_PROTOCOL_FRAME"},
        {"!NOT_SUPPORTED", "NOT_SUPPORTED"},
    };
    for (const auto& c : deletions) {
        SCOPED_TRACE(c.result);
        e.result = c.result;
        for (auto del : {+[](PersistentUDSClient& u) { return P::deleteBot(u, "x"); },
                         +[](PersistentUDSClient& u) { return P::deleteWorkspace(u, "x"); },
                         +[](PersistentUDSClient& u) { return P::deleteTag(u, "x"); }}) {
            std::string got;
            const auto failure = failureKind([&] { got = del(*e.uds) ? "true" : "false"; });
            EXPECT_EQ(failure == "none" ? got : failure, c.outcome);
        }
    }
    e.result = R"({"tag":{"name":"x"}})";
    EXPECT_EQ(failureKind([&] { P::createTag(*e.uds, "x"); }), "INVALID_PROTOCOL_FRAME")
        << "the unused tag record is still validated";
    e.result = "{}";
    EXPECT_EQ(failureKind([&] { P::createTag(*e.uds, "x"); }), "none");
    e.result = R"({"workspace":{"id":"w"}})";
    EXPECT_EQ(failureKind([&] { P::upsertWorkspace(*e.uds, "w", "n", {}, false); }),
              "INVALID_PROTOCOL_FRAME");
}

TEST(RosterBotProjector, WithoutAnEngineNothingIsSent) {
    mirel::testing::TempDir dir{"rp"};
    auto uds = PersistentUDSClient::make(QString::fromStdString((dir / "none.sock").string()), nullptr);
    EXPECT_EQ(failureKind([&] { P::fetchListPayload(*uds); }), "RUNTIME_CRASHED");
    EXPECT_EQ(failureKind([&] { P::deleteTag(*uds, "x"); }), "RUNTIME_CRASHED");
    EXPECT_EQ(failureKind([&] { P::setBotTags(*uds, "b", {"x"}); }), "RUNTIME_CRASHED");
}

TEST(RosterBotProjector, TheRealEngineListsItsRosterAndRefusesMutations) {
    mirel::testing::EngineProcess engine;
    auto line = engine.connect();
    ASSERT_TRUE(line->request("roster/upsert", {{"id", "b1"}, {"name", "One"}}));
    auto uds = PersistentUDSClient::make(QString::fromStdString(engine.socketPath()), nullptr);
    const auto bytes = P::fetchListPayload(*uds);
    const auto snap = P::parseSnapshot(bytes);
    ASSERT_EQ(snap.bots.size(), 1u);
    EXPECT_EQ(snap.bots[0].id, "b1");
    EXPECT_EQ(snap.bots[0].name, "One");
    EXPECT_TRUE(P::sessionBindingRows(bytes).empty()) << "this engine reports no current sessions";
    EXPECT_EQ(failureKind([&] { P::createTag(*uds, "x"); }), "NOT_SUPPORTED");
    EXPECT_EQ(failureKind([&] { P::upsertBot(*uds, "b2", "n", false, {}, true, {}, {}, {}, {}); }),
              "NOT_SUPPORTED");
    uds->disconnect();
}

TEST(RosterBotProjector, TheAppListsARosterLargerThanTheLongestRequest) {
    // A roster file of some megabytes, as the engine writes one for bots of
    // many long tags: its list answer is longer than a request line may be.
    mirel::testing::TempDir engineHome{"rh"};
    const std::string longText(240, 'x');
    constexpr int kBots = 40;
    json bots = json::array(), tags = json::array();
    for (int b = 0; b < kBots; ++b) {
        json names = json::array();
        for (int t = 0; t < 256; ++t) {
            const std::string name = std::to_string(b) + "-" + std::to_string(t) + longText;
            names.push_back(name);
            tags.push_back({{"id", "tag_" + std::to_string(b * 256 + t)}, {"name", name}});
        }
        const std::string id = "b" + std::to_string(b);
        bots.push_back({{"id", id},
                        {"name", "Bot"},
                        {"kind", "single"},
                        {"tags", names},
                        {"currentSessionId", "ses_" + id},
                        {"handle", id},
                        {"model", ""}});
    }
    {
        std::ofstream file(engineHome / "roster.json");
        file << json{{"schemaVersion", 1},
                     {"workspaces", json::array()},
                     {"bots", bots},
                     {"tags", tags},
                     {"groups", json::array()}}
                    .dump();
    }
    mirel::testing::EngineProcess::Options o;
    o.arguments = {"--qex-base"};
    o.env["MIREL_HOME"] = engineHome.path().string();
    mirel::testing::EngineProcess engine(std::move(o));
    auto line = engine.connect();
    auto listed = line->request("roster/list", json::object(), 60s);
    ASSERT_TRUE(listed && listed->contains("result"));
    ASSERT_GT(listed->dump().size(), size_t(NDJSONCodec::defaultMaxFrameBytes) + 1024 * 1024);

    auto uds = PersistentUDSClient::make(QString::fromStdString(engine.socketPath()), nullptr);
    const RosterSnapshot snap = P::fetchSnapshot(*uds);
    ASSERT_EQ(snap.bots.size(), size_t(kBots));
    EXPECT_EQ(snap.tags.size(), size_t(kBots) * 256);
    EXPECT_EQ(snap.bots[7].tags.size(), 256u);
    EXPECT_EQ(snap.bots[7].tags[3], QString::fromStdString("7-3" + longText));
    EXPECT_EQ(P::parseSnapshot(P::fetchListPayload(*uds)), snap);
    uds->disconnect();
}
