#include <gtest/gtest.h>

#include "Protocol/EngineIdentity.h"
#include "Protocol/JsonReader.h"
#include "Protocol/NDJSONCodec.h"
#include "Protocol/RuntimeResults.h"
#include "Protocol/TurnSnapshot.h"

using namespace mirel;
using nlohmann::json;

namespace {

template <typename R> bool reads(const std::string& text) {
    try {
        R::fromJson(parseJsonStrict(text));
        return true;
    } catch (const JsonReadError&) {
        return false;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

const char* kHandshake = R"({"protocolVersion":"1.0","engineKind":"mirel-server","engineVersion":"0.1.0",
    "capabilities":["chat.core","tools.basic","memory.basic"],"initialSnapshot":{"sessions":[]}})";

} // namespace

TEST(EngineRecords, WireTextsAreExactAndCaseSensitive) {
    EXPECT_EQ(rawText(EngineKind::qexBase), "qex-base");
    EXPECT_EQ(fromRawValue<EngineKind>("mirel-server"), EngineKind::mirelServer);
    for (const char* bad : {"Mirel-Server", "MIREL_SERVER", "qex_base", "", " qex-base"}) {
        EXPECT_FALSE(fromRawValue<EngineKind>(bad)) << bad;
    }
    const char* caps[] = {"chat.core",           "tools.basic", "memory.basic", "memory.tidy",
                          "groups.coordination", "plugins.qex", "ios.sorvan"};
    for (size_t i = 0; i < allCases<EngineCapability>().size(); ++i) {
        EXPECT_EQ(rawText(allCases<EngineCapability>()[i]), caps[i]);
        EXPECT_EQ(fromRawValue<EngineCapability>(QString::fromLatin1(caps[i])),
                  allCases<EngineCapability>()[i]);
    }
    EXPECT_FALSE(fromRawValue<EngineCapability>("Chat.Core"));
    EXPECT_EQ(fromRawValue<TurnStatus>("interrupted"), TurnStatus::interrupted);
    EXPECT_EQ(fromRawValue<TurnStatus>("failed"), TurnStatus::failed);
    EXPECT_FALSE(fromRawValue<TurnStatus>("Failed"));
    EXPECT_EQ(json(TurnStatus::committed), "committed");
    EXPECT_EQ(json(EngineKind::mirelServer).get<EngineKind>(), EngineKind::mirelServer);
    EXPECT_THROW(json("MIREL-SERVER").get<EngineKind>(), JsonReadError);
}

TEST(EngineRecords, HandshakeResultDecodesStrictly) {
    auto r = InitializeResult::fromJson(parseJsonStrict(kHandshake));
    EXPECT_EQ(r.protocolVersion, "1.0");
    EXPECT_EQ(r.engineKind, EngineKind::mirelServer);
    EXPECT_EQ(r.engineVersion, "0.1.0");
    EXPECT_EQ(r.capabilities,
              (std::set<EngineCapability>{EngineCapability::chatCore, EngineCapability::toolsBasic,
                                          EngineCapability::memoryBasic}));

    auto dup = InitializeResult::fromJson(parseJsonStrict(
        R"({"protocolVersion":"1.0","engineKind":"qex-base","engineVersion":"2","capabilities":["chat.core","chat.core"]})"));
    EXPECT_EQ(dup.capabilities.size(), 1u);

    auto reordered = InitializeResult::fromJson(parseJsonStrict(
        R"({"capabilities":["memory.basic","chat.core","tools.basic"],"engineVersion":"0.1.0","engineKind":"mirel-server","protocolVersion":"1.0"})"));
    EXPECT_EQ(reordered, r);

    struct Case {
        const char* name;
        const char* text;
    } bad[] = {
        {"unknown capability beside known ones",
         R"({"protocolVersion":"1.0","engineKind":"mirel-server","engineVersion":"0","capabilities":["chat.core","chat.fancy"]})"},
        {"kind in another case",
         R"({"protocolVersion":"1.0","engineKind":"Mirel-Server","engineVersion":"0","capabilities":[]})"},
        {"capabilities missing", R"({"protocolVersion":"1.0","engineKind":"qex-base","engineVersion":"0"})"},
        {"capabilities null",
         R"({"protocolVersion":"1.0","engineKind":"qex-base","engineVersion":"0","capabilities":null})"},
        {"capabilities not texts",
         R"({"protocolVersion":"1.0","engineKind":"qex-base","engineVersion":"0","capabilities":[1]})"},
        {"capabilities an object",
         R"({"protocolVersion":"1.0","engineKind":"qex-base","engineVersion":"0","capabilities":{}})"},
        {"version missing", R"({"engineKind":"qex-base","engineVersion":"0","capabilities":[]})"},
        {"version a number",
         R"({"protocolVersion":1,"engineKind":"qex-base","engineVersion":"0","capabilities":[]})"},
        {"not an object", R"(["chat.core"])"},
    };
    for (const auto& c : bad) {
        EXPECT_FALSE(reads<InitializeResult>(c.text)) << c.name;
    }

    // Inside a response line, an unreadable result fails the whole line.
    NDJSONCodec codec(nullptr);
    EXPECT_THROW(codec.decodeResponse<InitializeResult>(
                     std::string(R"({"jsonrpc":"2.0","id":"rpc_init","result":)") + bad[0].text + "}"),
                 MirelError);
    auto ok = codec.decodeResponse<InitializeResult>(
        std::string(R"({"jsonrpc":"2.0","id":"rpc_init","result":)") + kHandshake + "}");
    EXPECT_EQ(ok.result, r);
    EXPECT_EQ(InitializeResult::fromJson(r.toJson()), r);
}

TEST(EngineRecords, TurnSnapshotDecodesStrictly) {
    const std::string good =
        R"({"sessionId":"s1","turnId":"t1","turnStatus":"interrupted","snapshotSeq":18446744073709551615,
        "accumulatedText":"hi","toolCalls":[{"callId":"c1","name":"bash","status":"pending_approval","seq":3,"extra":1}],
        "missedEventsTruncated":false,"unknown":null})";
    auto s = TurnSnapshot::fromJson(parseJsonStrict(good));
    EXPECT_EQ(s, TurnSnapshot("s1", "t1", TurnStatus::interrupted, UINT64_MAX, "hi",
                              {ToolCallSnapshot("c1", "bash", "pending_approval", 3)}, false));
    EXPECT_EQ(TurnSnapshot::fromJson(s.toJson()), s);

    auto empty = TurnSnapshot::fromJson(parseJsonStrict(
        R"({"sessionId":"s","turnId":"t","turnStatus":"streaming","snapshotSeq":0,"accumulatedText":"","toolCalls":[],"missedEventsTruncated":true})"));
    EXPECT_TRUE(empty.toolCalls.empty());
    EXPECT_TRUE(empty.missedEventsTruncated);

    // The base snapshot with one member replaced (given as a JSON text).
    auto with = [](const char* key, const char* valueText) {
        auto j = parseJsonStrict(
            R"({"sessionId":"s","turnId":"t","turnStatus":"committed","snapshotSeq":1,"accumulatedText":"","toolCalls":[],"missedEventsTruncated":false})");
        j[key] = parseJsonStrict(valueText);
        return j.dump();
    };
    struct Case {
        const char* name;
        std::string text;
    } bad[] = {
        {"status in another case", with("turnStatus", R"("Committed")")},
        {"negative seq", with("snapshotSeq", "-1")},
        {"fractional seq", with("snapshotSeq", "1.5")},
        {"seq beyond 64 bits", with("snapshotSeq", "18446744073709551616")},
        {"seq as text", with("snapshotSeq", R"("1")")},
        {"tool call without seq", with("toolCalls", R"([{"callId":"c","name":"n","status":"s"}])")},
        {"tool call with negative seq",
         with("toolCalls", R"([{"callId":"c","name":"n","status":"s","seq":-2}])")},
        {"tool call with null name",
         with("toolCalls", R"([{"callId":"c","name":null,"status":"s","seq":2}])")},
        {"truncated flag missing",
         R"({"sessionId":"s","turnId":"t","turnStatus":"committed","snapshotSeq":1,"accumulatedText":"","toolCalls":[]})"},
        {"truncated flag null", with("missedEventsTruncated", "null")},
    };
    for (const auto& c : bad) {
        EXPECT_FALSE(reads<TurnSnapshot>(c.text)) << c.name << ": " << c.text;
    }
    EXPECT_TRUE(reads<TurnSnapshot>(with("snapshotSeq", "2.0")));
    // mirel-server writes "failed" for a turn that ended in an error; one
    // such turn must not make the whole transcript pull unreadable.
    ASSERT_TRUE(reads<TurnSnapshot>(with("turnStatus", R"("failed")")));
    EXPECT_EQ(TurnSnapshot::fromJson(parseJsonStrict(with("turnStatus", R"("failed")"))).turnStatus,
              TurnStatus::failed);
    EXPECT_EQ(json(TurnStatus::failed), "failed");
}

TEST(EngineRecords, RuntimeResultsRequireEveryKey) {
    const std::string metrics =
        R"({"engineKind":"mirel-server","coldStartMs":12,"uptimeMs":3400,"rssBytes":1048576,"activeTurns":-1})";
    auto m = RuntimeMetricsResult::fromJson(parseJsonStrict(metrics));
    EXPECT_EQ(m, (RuntimeMetricsResult{EngineKind::mirelServer, 12, 3400, 1048576, -1}));
    EXPECT_EQ(RuntimeMetricsResult::fromJson(m.toJson()), m);
    for (const char* key : {"engineKind", "coldStartMs", "uptimeMs", "rssBytes", "activeTurns"}) {
        auto j = parseJsonStrict(metrics);
        j.erase(key);
        EXPECT_FALSE(reads<RuntimeMetricsResult>(j.dump())) << key;
    }
    EXPECT_FALSE(reads<RuntimeMetricsResult>(
        R"({"engineKind":"node","coldStartMs":1,"uptimeMs":1,"rssBytes":1,"activeTurns":0})"));
    EXPECT_FALSE(reads<RuntimeMetricsResult>(
        R"({"engineKind":"qex-base","coldStartMs":-1,"uptimeMs":1,"rssBytes":1,"activeTurns":0})"));

    EXPECT_EQ(PingResult::fromJson(parseJsonStrict(R"({"ok":true,"uptimeMs":5,"rssBytes":6})")),
              (PingResult{true, 5, 6}));
    EXPECT_FALSE(reads<PingResult>(R"({"ok":true,"uptimeMs":0.5,"rssBytes":6})"));
    EXPECT_EQ(OkResult::fromJson(parseJsonStrict(R"({"ok":false,"rssBytes":1})")), OkResult{false});
    EXPECT_FALSE(reads<OkResult>(R"({"ok":1})"));
    EXPECT_FALSE(reads<OkResult>(R"({"ok":null})"));
}
