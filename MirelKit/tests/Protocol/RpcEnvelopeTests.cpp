#include <gtest/gtest.h>

#include "Protocol/NDJSONCodec.h"
#include "Protocol/RpcEnvelope.h"
#include "Protocol/RpcIncoming.h"
#include "Protocol/RpcMethods.h"

using namespace mirel;
using nlohmann::json;

TEST(RpcEnvelope, RequestWritesFourKeysAndRequiresThemWhenRead) {
    RpcRequest<EmptyParams> ping(RpcIds::ping, RpcMethods::runtimePing, {});
    EXPECT_EQ(ping.jsonrpc, "2.0");
    EXPECT_EQ(ping.toJson(),
              json::parse(R"({"jsonrpc":"2.0","id":"rpc_ping","method":"runtime/ping","params":{}})"));
    EXPECT_EQ(RpcRequest<EmptyParams>::fromJson(ping.toJson()), ping);
    for (const char* key : {"jsonrpc", "id", "method", "params"}) {
        auto j = ping.toJson();
        j[key] = nullptr;
        EXPECT_THROW(RpcRequest<EmptyParams>::fromJson(j), JsonReadError) << key;
    }
}

TEST(RpcEnvelope, ErrorObjectNeedsAllThreeKeys) {
    RpcError e(MirelErrorCode::invalidParams, "bad", false);
    EXPECT_EQ(e.toJson(), json::parse(R"({"code":"INVALID_PARAMS","message":"bad","retryable":false})"));
    EXPECT_EQ(RpcError::fromJson(e.toJson()), e);
    EXPECT_NE(e, RpcError(MirelErrorCode::invalidParams, "bad", true));
    for (const char* text :
         {R"({"message":"m","retryable":false})", R"({"code":"INVALID_PARAMS","retryable":false})",
          R"({"code":"Invalid_Params","message":"m","retryable":false})",
          R"({"code":3,"message":"m","retryable":false})",
          R"({"code":"INVALID_PARAMS","message":"m","retryable":"no"})"}) {
        EXPECT_THROW(RpcError::fromJson(json::parse(text)), JsonReadError) << text;
    }
}

TEST(RpcEnvelope, ResponseWritesResultAndErrorOnlyWhenPresent) {
    RpcResponse<json> r(QStringLiteral("rpc_d2"), json{{"turnId", "t"}}, std::nullopt);
    EXPECT_EQ(r.toJson(), json::parse(R"({"jsonrpc":"2.0","id":"rpc_d2","result":{"turnId":"t"}})"));
    RpcResponse<json> none(QStringLiteral("rpc_d2"), std::nullopt, std::nullopt);
    EXPECT_EQ(none.toJson(), json::parse(R"({"jsonrpc":"2.0","id":"rpc_d2"})"));
    // Decoding alone accepts a response with neither; the clients judge that.
    EXPECT_EQ(RpcResponse<json>::fromJson(none.toJson()), none);
}

TEST(RpcMethodIndex, IdsAndMethods) {
    EXPECT_EQ(RpcIds::persistent(1), "rpc_d1");
    EXPECT_EQ(RpcIds::persistent(42), "rpc_d42");
    EXPECT_EQ(RpcIds::snapshot(0), "rpc_snap_0");
    EXPECT_EQ(RpcIds::snapshot(2), "rpc_snap_2");
    EXPECT_STREQ(RpcIds::initialize, "rpc_init");
    EXPECT_STREQ(RpcIds::shutdown, "rpc_shut");

    auto init = RpcMethods::find("runtime/initialize");
    ASSERT_TRUE(init);
    EXPECT_EQ(init->style, RpcConnectionStyle::oneShot);
    auto toggle = RpcMethods::find("plugin/toggle");
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->servedByMirelServer);
    EXPECT_EQ(RpcMethods::find("turn/send")->style, RpcConnectionStyle::persistent);
    EXPECT_FALSE(RpcMethods::find("roster/setBotTags")->servedByMirelServer);
    EXPECT_FALSE(RpcMethods::find("turn/retry")); // the application never sends it
    EXPECT_FALSE(RpcMethods::find("Turn/Send"));
}

TEST(RpcIncoming, ClassifiesByIdMethodAndSeq) {
    struct Case {
        const char* line;
        RpcIncomingKind kind;
        const char* id;
        const char* method;
        uint64_t seq;
    } cases[] = {
        {R"({"jsonrpc":"2.0","id":"srv_1","method":"approval/request","params":{"toolName":"bash","commandPreview":"ls"}})",
         RpcIncomingKind::request, "srv_1", "approval/request", 0},
        {R"({"jsonrpc":"2.0","id":"rpc_d1","result":{},"extra":true})", RpcIncomingKind::response, "rpc_d1",
         "", 0},
        {R"({"id":"rpc_d1","method":null,"error":{}})", RpcIncomingKind::response, "rpc_d1", "", 0},
        {R"({"jsonrpc":"2.0","method":"turn.stream.delta","params":{"delta":"a","turnId":"t"},"seq":18446744073709551615})",
         RpcIncomingKind::notification, "", "turn.stream.delta", UINT64_MAX},
        {R"({"jsonrpc":"2.0","method":"memory.updated","params":{}})", RpcIncomingKind::notification, "",
         "memory.updated", 0},
        {R"({"jsonrpc":"2.0","id":null,"method":"turn.done","params":{},"seq":null})",
         RpcIncomingKind::notification, "", "turn.done", 0},
        {R"({"jsonrpc":"2.0","result":{}})", RpcIncomingKind::ignored, "", "", 0},
        {"{\"method\":\"turn.done\",\"seq\":4}\r", RpcIncomingKind::notification, "", "turn.done", 4},
    };
    for (const auto& c : cases) {
        auto in = classifyIncomingLine(c.line);
        EXPECT_EQ(in.kind, c.kind) << c.line;
        EXPECT_EQ(in.id, QString::fromLatin1(c.id)) << c.line;
        EXPECT_EQ(in.method, QString::fromLatin1(c.method)) << c.line;
        EXPECT_EQ(in.seq, c.seq) << c.line;
        EXPECT_TRUE(in.message.is_object());
    }
}

TEST(RpcIncoming, UnreadableLines) {
    for (const char* line : {
             "",
             "not json",
             R"([{"jsonrpc":"2.0","method":"turn.done"}])",
             R"("text")",
             R"({"jsonrpc":"2.0","id":7,"result":{}})",
             R"({"jsonrpc":"2.0","method":5})",
             R"({"jsonrpc":"2.0","method":"turn.done","seq":-1})",
             R"({"jsonrpc":"2.0","method":"turn.done","seq":1.5})",
             R"({"jsonrpc":"2.0","method":"turn.done","seq":"3"})",
             R"({"jsonrpc":"2.0","method":"turn.done","seq":18446744073709551616})",
             "{\"method\":\"turn.done\",\"params\":{\"delta\":\"\xc3\"}}",
         }) {
        try {
            classifyIncomingLine(line);
            ADD_FAILURE() << "readable: " << line;
        } catch (const MirelError& e) {
            EXPECT_EQ(e.code(), MirelErrorCode::invalidProtocolFrame) << line;
        }
    }
}

// A response is found by its id without reading the rest of the line; a line
// of any other kind, or one this look cannot be sure of, is left to the full
// reader (which classifies it as before).
TEST(RpcIncoming, PlainResponsesAreFoundByTheirIdAlone) {
    for (const auto& [line, id] : std::vector<std::pair<std::string, std::string>>{
             {R"({"id":"r1","jsonrpc":"2.0","result":{"bots":[]}})", "r1"},
             {R"( { "jsonrpc" : "2.0" , "result" : [1, {"a": "}\"]{"}, null] , "id" : "rpc_7" } )", "rpc_7"},
             {R"({"result":{"t":"\\"},"id":"x","error":null})", "x"},
             {R"({"jsonrpc":"2.0","id":"r","result":{"broken":)", ""},
             {R"({"jsonrpc":"2.0","id":"r","result":{}} trailing)", ""},
             {R"({"jsonrpc":"2.0","id":"r","method":"roster/list"})", ""},
             {R"({"jsonrpc":"2.0","method":"turn.done","seq":3})", ""},
             {R"({"jsonrpc":"2.0","id":"r","seq":1.5,"result":{}})", ""},
             {R"({"jsonrpc":"2.0","i\u0064":"r","result":{}})", ""},
             {R"({"jsonrpc":"2.0","id":"r\u0031","result":{}})", ""},
             {R"({"jsonrpc":"2.0","id":7,"result":{}})", ""},
             {R"({"id":"a","id":"b","result":{}})", ""},
             {R"({"jsonrpc":"2.0","result":{}})", ""},
             {R"([{"id":"r"}])", ""},
             {"", ""},
         }) {
        const std::optional<QString> found = plainResponseId(line);
        EXPECT_EQ(found.value_or(QString()).toStdString(), id) << line;
        if (found) {
            // Never a line the full reader takes for anything but a response
            // with that id.
            const RpcIncoming in = classifyIncomingLine(line);
            EXPECT_EQ(in.kind, RpcIncomingKind::response) << line;
            EXPECT_EQ(in.id, *found) << line;
        }
    }
}
