#include <gtest/gtest.h>

#include <QString>

#include "Protocol/NDJSONCodec.h"
#include "Protocol/RpcIncoming.h"
#include "Protocol/StreamDeltaLine.h"

using namespace mirel;
using nlohmann::json;

namespace {

// What the general reading of the line (a document, then the params read as
// text) makes of it: the delta, or nullopt when it is not a delta with a
// text turn id.
std::optional<StreamDelta> generalReading(const std::string& line) {
    try {
        const RpcIncoming in = classifyIncomingLine(line);
        if (in.kind != RpcIncomingKind::notification || in.method != QLatin1String("turn.stream.delta")) {
            return std::nullopt;
        }
        const json& params = in.message.at("params");
        const auto turnId = params.find("turnId");
        if (turnId == params.end() || !turnId->is_string()) {
            return std::nullopt;
        }
        const auto delta = params.find("delta");
        StreamDelta out;
        out.turnId = QString::fromStdString(turnId->get<std::string>());
        if (delta != params.end() && delta->is_string()) {
            out.delta = QString::fromStdString(delta->get<std::string>());
        }
        out.seq = in.seq;
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

TEST(StreamDeltaLine, ReadsThePlainFormAsTheGeneralReaderDoes) {
    const std::vector<std::string> read = {
        R"({"jsonrpc":"2.0","method":"turn.stream.delta","params":{"delta":"Hel","turnId":"t1"},"seq":7})",
        R"( { "seq" : 0 , "params" : { "turnId" : "t1" , "delta" : "a\nb\"c\\\/\u00e9\ud83d\ude00" } , "method" : "turn.stream.delta" } )"
        "\r",
        R"({"method":"turn.stream.delta","params":{"turnId":"t1","delta":null,"extra":"x"}})",
        R"({"method":"turn.stream.delta","params":{"turnId":"测试","delta":"构建完成"},"seq":18446744073709551615})",
        R"({"method":"turn.stream.delta","params":{"turnId":"t1","delta":""}})",
        // Escaped keys and texts next to plain ones; the same turn id
        // written two ways.
        R"({"m\u0065thod":"turn.stream.delta","params":{"turn\u0049d":"t\u00e9","d\u0065lta":"a\tb","x":"\u0041"}})",
        R"({"method":"turn.stream.delta","params":{"turnId":"té","delta":"\"q\""}})",
    };
    for (const std::string& line : read) {
        const auto fast = readStreamDeltaLine(line);
        const auto general = generalReading(line);
        ASSERT_TRUE(fast.has_value()) << line;
        ASSERT_TRUE(general.has_value()) << line;
        EXPECT_EQ(*fast, *general) << line;
    }
    EXPECT_EQ(readStreamDeltaLine(read[1])->delta, QString::fromUtf8("a\nb\"c\\/é\xF0\x9F\x98\x80"));
}

TEST(StreamDeltaLine, LeavesEveryOtherLineToTheGeneralReader) {
    // Each of these is either no delta or not in the plain form: the reader
    // says nullopt, and the general reader decides what it is.
    const std::vector<std::string> left = {
        R"({"method":"turn.done","params":{"turnId":"t1"}})",
        R"({"id":"rpc_1","method":"turn.stream.delta","params":{"delta":"x","turnId":"t1"}})",
        R"({"method":"turn.stream.delta","params":{"delta":"x"}})",
        R"({"method":"turn.stream.delta","params":{"delta":"x","turnId":null}})",
        R"({"method":"turn.stream.delta","params":{"delta":1,"turnId":"t1"}})",
        R"({"method":"turn.stream.delta","params":{"delta":"x","turnId":"t1","n":{"a":1}}})",
        R"({"method":"turn.stream.delta","params":{"delta":"x","turnId":"t1","turnId":"t2"}})",
        R"({"method":"turn.stream.delta","method":"turn.stream.delta","params":{"turnId":"t1"}})",
        R"({"method":"turn.stream.delta","params":{"turnId":"t1"},"seq":-1})",
        R"({"method":"turn.stream.delta","params":{"turnId":"t1"},"seq":1.0})",
        R"({"method":"turn.stream.delta","params":{"turnId":"t1"},"seq":18446744073709551616})",
        R"({"method":"turn.stream.delta","params":{"turnId":"t1"},"seq":01})",
        R"({"method":"turn.stream.delta","params":{"turnId":"t1"},"seq":null})",
        R"({"method":"turn.stream.delta","params":{"turnId":"t1"},"other":true})",
        R"({"method":"turn.stream.delta","params":{"turnId":"t1"}} x)",
        R"({"method":"turn.stream.delta","params":{"turnId":"t1")",
        "{\"method\":\"turn.stream.delta\",\"params\":{\"turnId\":\"t\x01\"}}",
        "{\"method\":\"turn.stream.delta\",\"params\":{\"turnId\":\"\xC3\x28\"}}",
        R"({"method":"turn.stream.delta","params":{"turnId":"\ud800"}})",
        R"({"method":"turn.stream.delta","params":["t1"]})",
        R"([])",
        "",
    };
    for (const std::string& line : left) {
        EXPECT_FALSE(readStreamDeltaLine(line).has_value()) << line;
    }
}

TEST(StreamDeltaLine, WritesTheCodecsBytesAndReadsThemBack) {
    const NDJSONCodec codec(nullptr);
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("turn_1"), QStringLiteral("plain")},
        {QStringLiteral("turn_2"), QString()},
        {QStringLiteral("测试"), QStringLiteral("quote \" backslash \\ slash / tab \t nl \n cr \r")},
        {QStringLiteral("t"), QString::fromUtf8("\x01\x1f é 构建 \xF0\x9F\x98\x80")},
        {QStringLiteral("t"), QString(4000, QLatin1Char('x'))},
    };
    std::string line = "left as it was|";
    for (const auto& [turnId, delta] : cases) {
        for (uint64_t seq : {uint64_t(0), uint64_t(42), UINT64_MAX}) {
            const json document = {{"jsonrpc", "2.0"},
                                   {"method", "turn.stream.delta"},
                                   {"params", {{"delta", delta}, {"turnId", turnId}}},
                                   {"seq", seq}};
            line.resize(std::string("left as it was|").size());
            appendStreamDeltaLine(line, turnId, delta, seq);
            EXPECT_EQ(line, "left as it was|" + codec.encodeLine(document));
            const std::string_view written(line.data() + 15, line.size() - 16);
            const auto back = readStreamDeltaLine(written);
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(*back, (StreamDelta{turnId, delta, seq}));
        }
    }
}

} // namespace
