#include <gtest/gtest.h>

#include "Logging/InMemoryLogSink.h"
#include "Protocol/NDJSONCodec.h"
#include "Protocol/RuntimeResults.h"

using namespace mirel;
using nlohmann::json;

namespace {

// A params record whose JSON text length is under the test's control.
struct TextParams {
    std::string text;
    json toJson() const { return {{"text", text}}; }
    static TextParams fromJson(const json& j) { return {JsonReader(j).requiredStdString("text")}; }
};

// The request envelope adds a fixed number of bytes around the text value.
RpcRequest<TextParams> requestOfJsonSize(size_t bytes) {
    RpcRequest<TextParams> probe(QStringLiteral("rpc_d1"), QStringLiteral("turn/send"), TextParams{""});
    const size_t overhead = NDJSONCodec::serializeJson(probe.toJson()).size();
    probe.params.text.assign(bytes - overhead, 'a');
    return probe;
}

struct Fixture : ::testing::Test {
    std::shared_ptr<InMemoryLogSink> sink = std::make_shared<InMemoryLogSink>();
    NDJSONCodec codec{sink};

    void expectOneFrameInvalid(const std::string& bytes) {
        auto events = sink->events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].level, "ERROR");
        EXPECT_EQ(events[0].module, "uds.codec");
        EXPECT_EQ(events[0].event, "frame.invalid");
        EXPECT_EQ(events[0].fields, (LogFields{{"frameBytes", QString::fromStdString(bytes)},
                                               {"errorCode", "INVALID_PROTOCOL_FRAME"}}));
        EXPECT_EQ(events[0].ts.size(), 20);
        EXPECT_TRUE(events[0].ts.endsWith('Z'));
    }
};

using Codec = Fixture;

MirelErrorCode codeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const MirelError& e) {
        return e.code();
    }
    ADD_FAILURE() << "expected a MirelError";
    return MirelErrorCode::runtimeCrashed;
}

} // namespace

TEST_F(Codec, EncodesAFrameOfExactlyTheLimitAndRefusesOneByteMore) {
    EXPECT_EQ(NDJSONCodec::defaultMaxFrameBytes, 4194304);
    auto line = codec.encodeLine(requestOfJsonSize(4194304));
    EXPECT_EQ(line.size(), 4194305u);
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_TRUE(sink->events().empty());

    EXPECT_EQ(codeOf([&] { codec.encodeLine(requestOfJsonSize(4194305)); }),
              MirelErrorCode::invalidProtocolFrame);
    expectOneFrameInvalid("4194305");
}

TEST_F(Codec, WritesCompactUtf8WithSlashesUnescaped) {
    RpcRequest<json> req(QStringLiteral("rpc_d7"), QStringLiteral("turn/send"),
                         json{{"workspaceRoot", "/home/u/a b/项目"}, {"text", "line1\nline2 \"q\" \\"}});
    auto line = codec.encodeLine(req);
    EXPECT_EQ(line, "{\"id\":\"rpc_d7\",\"jsonrpc\":\"2.0\",\"method\":\"turn/send\",\"params\":{\"text\":"
                    "\"line1\\nline2 \\\"q\\\" \\\\\",\"workspaceRoot\":\"/home/u/a b/项目\"}}\n");
    // Round trip through the generic request decoder.
    auto back = RpcRequest<json>::fromJson(
        NDJSONCodec::parseJsonLine(std::string_view(line).substr(0, line.size() - 1)));
    EXPECT_EQ(back, req);
}

TEST_F(Codec, DecodesALineOfExactlyTheLimitAndRefusesOneByteMoreBeforeDecoding) {
    NDJSONCodec small(sink, 64);
    std::string ok = R"({"jsonrpc":"2.0","id":"rpc_d1","result":{"ok":true}})";
    ok.insert(ok.size() - 1, std::string(64 - ok.size(), ' '));
    ASSERT_EQ(ok.size(), 64u);
    EXPECT_EQ(small.decodeResponse<OkResult>(ok).result, OkResult{true});
    // One byte more, still valid JSON: refused on its size alone.
    EXPECT_EQ(codeOf([&] { small.decodeResponse<OkResult>(ok + " "); }),
              MirelErrorCode::invalidProtocolFrame);
    expectOneFrameInvalid("65");
}

TEST_F(Codec, DecodesTheDefaultLimitExactly) {
    std::string head = R"({"jsonrpc":"2.0","id":"rpc_d1","result":")";
    std::string tail = R"("})";
    std::string line = head + std::string(4194304 - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(line.size(), 4194304u);
    auto r = codec.decodeResponse<json>(line);
    ASSERT_TRUE(r.result);
    EXPECT_EQ(r.result->get_ref<const std::string&>().size(), 4194304 - head.size() - tail.size());
    EXPECT_EQ(codeOf([&] { codec.decodeResponse<json>(line + " "); }), MirelErrorCode::invalidProtocolFrame);
    expectOneFrameInvalid("4194305");
}

TEST_F(Codec, AnAnswerLimitOfItsOwnBoundsTheLinesReadAndNotTheLinesWritten) {
    NDJSONCodec reader(sink, 128, 256);
    std::string answer = R"({"jsonrpc":"2.0","id":"rpc_d1","result":{"ok":true}})";
    answer.insert(answer.size() - 1, std::string(256 - answer.size(), ' '));
    ASSERT_EQ(answer.size(), 256u);
    EXPECT_EQ(reader.decodeResponse<OkResult>(answer).result, OkResult{true});
    EXPECT_TRUE(sink->events().empty());
    EXPECT_EQ(codeOf([&] { reader.decodeResponse<OkResult>(answer + " "); }),
              MirelErrorCode::invalidProtocolFrame);
    expectOneFrameInvalid("257");
    // What it writes keeps the frame limit.
    auto writes = std::make_shared<InMemoryLogSink>();
    NDJSONCodec writer(writes, 128, 256);
    EXPECT_EQ(writer.encodeLine(requestOfJsonSize(128)).size(), 129u);
    EXPECT_EQ(codeOf([&] { writer.encodeLine(requestOfJsonSize(129)); }),
              MirelErrorCode::invalidProtocolFrame);
    ASSERT_EQ(writes->events().size(), 1u);
    EXPECT_EQ(writes->events()[0].fields.at("frameBytes"), "129");
    // The engine's largest answer, its roster list, fits the readers' limit
    // with room for the envelope.
    EXPECT_GE(NDJSONCodec::engineMaxAnswerBytes, 64 * 1024 * 1024 + 1024);
}

TEST_F(Codec, UnreadableResponseLinesAreInvalidFrames) {
    struct Case {
        const char* name;
        std::string line;
    } cases[] = {
        {"empty line", ""},
        {"not JSON", "hello"},
        {"truncated", R"({"jsonrpc":"2.0","id":"a","result":{"ok":true})"},
        {"array", R"([{"jsonrpc":"2.0","id":"a","result":{"ok":true}}])"},
        {"jsonrpc missing", R"({"id":"a","result":{"ok":true}})"},
        {"id missing", R"({"jsonrpc":"2.0","result":{"ok":true}})"},
        {"numeric id", R"({"jsonrpc":"2.0","id":7,"result":{"ok":true}})"},
        {"jsonrpc 1.0", R"({"jsonrpc":"1.0","id":"a","result":{"ok":true}})"},
        {"jsonrpc with a blank", R"({"jsonrpc":"2.0 ","id":"a","result":{"ok":true}})"},
        {"result of the wrong shape", R"({"jsonrpc":"2.0","id":"a","result":{"ok":"yes"}})"},
        {"result missing a key", R"({"jsonrpc":"2.0","id":"a","result":{}})"},
        {"lower-case code",
         R"({"jsonrpc":"2.0","id":"a","error":{"code":"invalid_params","message":"m","retryable":false}})"},
        {"unknown code",
         R"({"jsonrpc":"2.0","id":"a","error":{"code":"NOPE","message":"m","retryable":false}})"},
        {"error without retryable",
         R"({"jsonrpc":"2.0","id":"a","error":{"code":"INVALID_PARAMS","message":"m"}})"},
        {"error without message",
         R"({"jsonrpc":"2.0","id":"a","error":{"code":"INVALID_PARAMS","retryable":false}})"},
        {"invalid UTF-8", "{\"jsonrpc\":\"2.0\",\"id\":\"a\xff\",\"result\":{\"ok\":true}}"},
    };
    for (const auto& c : cases) {
        auto before = sink->events().size();
        EXPECT_EQ(codeOf([&] { codec.decodeResponse<OkResult>(c.line); }),
                  MirelErrorCode::invalidProtocolFrame)
            << c.name;
        auto events = sink->events();
        ASSERT_EQ(events.size(), before + 1) << c.name;
        EXPECT_EQ(events.back().fields.at("frameBytes"), QString::number(c.line.size())) << c.name;
    }
}

TEST_F(Codec, ReadableResponses) {
    // An error response is returned, not thrown; an extra key is ignored;
    // null counts as absent; both result and error are kept for the caller.
    auto err = codec.decodeResponse<OkResult>(
        R"({"jsonrpc":"2.0","id":"rpc_plugin","error":{"code":"NOT_SUPPORTED","message":"no","retryable":false}})");
    EXPECT_EQ(err.id, "rpc_plugin");
    EXPECT_FALSE(err.result);
    ASSERT_TRUE(err.error);
    EXPECT_EQ(*err.error, RpcError(MirelErrorCode::notSupported, "no", false));

    auto extra =
        codec.decodeResponse<OkResult>(R"({"jsonrpc":"2.0","id":"a","result":{"ok":true,"x":1},"more":[1]})");
    EXPECT_EQ(extra.result, OkResult{true});
    EXPECT_FALSE(extra.error);

    auto neither = codec.decodeResponse<OkResult>(R"({"jsonrpc":"2.0","id":"a","result":null,"error":null})");
    EXPECT_FALSE(neither.result);
    EXPECT_FALSE(neither.error);

    auto both = codec.decodeResponse<OkResult>(
        R"({"jsonrpc":"2.0","id":"a","result":{"ok":true},"error":{"code":"INVALID_PARAMS","message":"m","retryable":true}})");
    EXPECT_TRUE(both.result);
    ASSERT_TRUE(both.error);
    EXPECT_EQ(both.error->code, MirelErrorCode::invalidParams);
    EXPECT_TRUE(both.error->retryable);

    // A carriage return before the line feed is JSON white space.
    EXPECT_EQ(codec.decodeResponse<OkResult>("{\"jsonrpc\":\"2.0\",\"id\":\"a\",\"result\":{\"ok\":false}}\r")
                  .result,
              OkResult{false});
    EXPECT_TRUE(sink->events().empty());
}

TEST_F(Codec, ResponsesRoundTrip) {
    RpcResponse<OkResult> ok(QStringLiteral("rpc_d3"), OkResult{true}, std::nullopt);
    EXPECT_EQ(codec.encodeLine(ok), "{\"id\":\"rpc_d3\",\"jsonrpc\":\"2.0\",\"result\":{\"ok\":true}}\n");
    RpcResponse<OkResult> err(QStringLiteral("x"), std::nullopt,
                              RpcError(MirelErrorCode::conflictRev, "m", true));
    auto line = codec.encodeLine(err);
    EXPECT_EQ(codec.decodeResponse<OkResult>(std::string_view(line).substr(0, line.size() - 1)), err);
}

TEST(ProtocolVersion, CompatibilityTable) {
    struct Case {
        const char* version;
        bool compatible;
    } cases[] = {
        {"1.0", true},
        {"1", true},
        {"1.9.3", true},
        {"01.0", true},
        {"+1.0", true},
        {".1", true},
        {"1..2", true},
        {"..1.", true},
        {"2.0", false},
        {"", false},
        {" 1.0", false},
        {"1a.0", false},
        {"v1.0", false},
        {"-1.0", false},
        {"+-1", false},
        {"+", false},
        {"...", false},
        {"１.0", false},
        {"99999999999999999999.0", false},
    };
    for (const auto& c : cases) {
        auto sink = std::make_shared<InMemoryLogSink>();
        EXPECT_EQ(NDJSONCodec::isCompatibleProtocolVersion(QString::fromUtf8(c.version), 1, sink),
                  c.compatible)
            << c.version;
        auto events = sink->events();
        if (c.compatible) {
            EXPECT_TRUE(events.empty()) << c.version;
        } else {
            ASSERT_EQ(events.size(), 1u) << c.version;
            EXPECT_EQ(events[0].level, "ERROR");
            EXPECT_EQ(events[0].module, "uds.client");
            EXPECT_EQ(events[0].event, "protocol.incompatible");
            EXPECT_EQ(events[0].fields,
                      (LogFields{{"received", QString::fromUtf8(c.version)}, {"expectedMajor", "1"}}));
        }
    }
    auto sink = std::make_shared<InMemoryLogSink>();
    EXPECT_TRUE(NDJSONCodec::isCompatibleProtocolVersion("-3.1", -3, sink));
    EXPECT_TRUE(NDJSONCodec::isCompatibleProtocolVersion("-9223372036854775808", INT64_MIN, sink));
    EXPECT_TRUE(NDJSONCodec::isCompatibleProtocolVersion("2.0", 1, nullptr) == false);
}
