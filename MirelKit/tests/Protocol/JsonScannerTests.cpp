#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../FailureKind.h"
#include "Chat/RosterBotProjector.h"
#include "Protocol/JsonLine.h"
#include "Protocol/JsonScanner.h"
#include "Protocol/MirelErrorCode.h"
#include "Protocol/NDJSONCodec.h"
#include "Protocol/RpcIncoming.h"

using namespace mirel;
using mirel::testing::failureKind;
using nlohmann::json;
namespace P = RosterBotProjector;

namespace {

// Tricky values, each as it would stand in a line, and whether it is JSON.
struct Case {
    std::string text;
    bool valid;
};

const std::vector<Case>& trickyValues() {
    static const std::vector<Case> cases = {
        // strings and their escapes
        {R"("plain")", true},
        {R"("a\/b\"\\\b\f\n\r\t")", true},
        {R"("\u00e9\ud83d\ude00\u4E2D")", true},
        {R"("\u0000")", true},
        {"\"\xe4\xb8\xad\xf0\x9f\x98\x80\"", true},
        {R"("\ud83d")", false},       // a high surrogate alone
        {R"("\ude00")", false},       // a low surrogate alone
        {R"("\ud83d\u0041")", false}, // a high one before no low one
        {R"("\ud83dx")", false},
        {R"("\ude00\ud83d")", false}, // the pair in the wrong order
        {R"("\u12")", false},
        {R"("\u12g4")", false},
        {R"("\x")", false},
        {"\"\x01\"", false},             // a raw control character
        {"\"\xc3\"", false},             // a truncated sequence
        {"\"\xc0\xaf\"", false},         // an overlong form
        {"\"\xed\xa0\x80\"", false},     // an encoded surrogate
        {"\"\xf4\x90\x80\x80\"", false}, // above U+10FFFF
        {R"("abc)", false},
        {R"("abc\)", false},
        // numbers at and past the 64-bit edges
        {"0", true},
        {"-0", true},
        {"9223372036854775807", true},
        {"-9223372036854775808", true},
        {"9223372036854775808", true},
        {"18446744073709551615", true},
        {"18446744073709551616", true},
        {"-9223372036854775809", true},
        {"1.5e-3", true},
        {"1E+2", true},
        {"1e400", false},
        {"-1e400", false},
        {"01", false},
        {"-01", false},
        {"1.", false},
        {".5", false},
        {"+1", false},
        {"1e", false},
        {"-", false},
        {"0x10", false},
        // literals
        {"true", true},
        {"false", true},
        {"null", true},
        {"tru", false},
        {"nul", false},
        {"True", false},
        {"NaN", false},
        // nested values, the kind a reader passes over
        {R"({"a":[1,{"b":"}\"]{"},null],"c":{},"d":[[]]})", true},
        {R"({"\u0069d":{"k":"\ud83d\ude00"}})", true},
        {R"([1,])", false},
        {R"({"a":1,})", false},
        {R"({"a" 1})", false},
        {R"({a:1})", false},
        {R"([1 2])", false},
        {R"({"a":[})", false},
        {R"([[[]])", false},
        {R"({"a":"\ud83d"})", false},
        {R"([1,{"b":tru}])", false},
        {"[\"\xff\"]", false},
    };
    return cases;
}

bool documentReads(const std::string& text) {
    try {
        (void)jsonline::parse(text);
        return true;
    } catch (const JsonReadError&) {
        return false;
    }
}

bool scannerSkips(const std::string& text) {
    try {
        JsonScanner s(text);
        s.skipValue(0);
        s.expectEnd();
        return true;
    } catch (const JsonReadError&) {
        return false;
    }
}

// The roster answer line around a result, and what the general reader makes
// of that result: the direct reader must come to the same.
void expectRosterAgrees(const std::string& result, const std::string& what) {
    const NDJSONCodec codec(nullptr);
    const std::string line = R"({"id":"r1","jsonrpc":"2.0","result":)" + result + "}";
    std::optional<RosterSnapshot> general;
    try {
        general = P::parseSnapshot(result);
    } catch (const JsonReadError&) {
    }
    if (general) {
        EXPECT_EQ(P::readListAnswer(codec, line).snapshot, *general) << what << ": " << line;
    } else {
        EXPECT_EQ(failureKind([&] { P::readListAnswer(codec, line); }), "INVALID_PROTOCOL_FRAME")
            << what << ": " << line;
    }
}

} // namespace

// Every reader decides alike: the document reader and a value skipped by the
// scanner take exactly the valid values; the flat notification reader takes
// a valid string or null and nothing else; the roster answer reader reads a
// value where it is passed over (and, where the records name a member, the
// value as the general reader takes it); the response finder finds the id
// beside every valid value.
TEST(JsonScanner, EveryReaderTakesTheSameValues) {
    for (const auto& [text, valid] : trickyValues()) {
        SCOPED_TRACE(text);
        EXPECT_EQ(documentReads(text), valid);
        EXPECT_EQ(scannerSkips(text), valid);
        EXPECT_EQ(documentReads("[" + text + "]"), valid);
        EXPECT_EQ(documentReads(" " + text + " \r\n"), valid);

        jsonline::FlatNotification flat;
        const std::string flatLine = R"({"jsonrpc":"2.0","method":"m","params":{"k":)" + text + "}}";
        const bool isText = valid && text.front() == '"';
        ASSERT_EQ(jsonline::readFlatNotification(flatLine, flat), isText || text == "null");
        if (isText) {
            ASSERT_EQ(flat.params.size(), 1u);
            EXPECT_EQ(std::string(flat.params[0].value), json::parse(text).get<std::string>());
        }
        if (text.front() == '"') {
            // The same string as a key.
            const std::string keyed = R"({"jsonrpc":"2.0","method":"m","params":{)" + text + ":null}}";
            ASSERT_EQ(jsonline::readFlatNotification(keyed, flat), valid);
            EXPECT_EQ(documentReads("{" + text + ":1}"), valid);
            if (valid) {
                EXPECT_EQ(std::string(flat.params[0].key), json::parse(text).get<std::string>());
            }
            expectRosterAgrees(R"({"bots":[{"id":"b",)" + text + ":[1]}]})", "as a key");
        }

        const std::string response = R"({"id":"r","result":)" + text + "}";
        if (valid) {
            EXPECT_EQ(plainResponseId(response).value_or(QString()).toStdString(), "r");
            EXPECT_EQ(classifyIncomingLine(response).kind, RpcIncomingKind::response);
        }

        expectRosterAgrees(R"({"bots":[{"id":"b","x":)" + text + ",\"name\":\"n\"}]})", "passed over");
        expectRosterAgrees(R"({"bots":[{"id":"b","name":)" + text + "}]})", "as a name");
        expectRosterAgrees(R"({"bots":[{"id":"b","lastActiveAt":)" + text + "}]})", "as a time");
        expectRosterAgrees(R"({"bots":[],"more":)" + text + "}", "beside the bots");
    }
}

// A whole line cut short, or followed by anything but white space, is taken
// by none of the readers.
TEST(JsonScanner, TruncatedLinesAndTrailingTextAreRefusedEverywhere) {
    const NDJSONCodec codec(nullptr);
    const std::string flatLine =
        R"({"jsonrpc":"2.0","method":"turn.stream.delta","seq":3,"params":{"delta":"a\nb","turnId":"t"}})";
    const std::string answer =
        R"({"id":"r1","jsonrpc":"2.0","result":{"bots":[{"id":"b","name":"\u00e9","tags":["x"],"lastActiveAt":5}]}})";
    jsonline::FlatNotification flat;
    ASSERT_TRUE(jsonline::readFlatNotification(flatLine, flat));
    ASSERT_EQ(plainResponseId(answer).value_or(QString()).toStdString(), "r1");
    ASSERT_EQ(P::readListAnswer(codec, answer).snapshot.bots.size(), 1u);
    for (const char* tail : {" x", "}", ",", " {}", "\"", "\x01"}) {
        SCOPED_TRACE(tail);
        EXPECT_FALSE(documentReads(flatLine + tail));
        EXPECT_FALSE(jsonline::readFlatNotification(flatLine + tail, flat));
        EXPECT_FALSE(plainResponseId(answer + tail));
        EXPECT_EQ(failureKind([&] { P::readListAnswer(codec, answer + tail); }), "INVALID_PROTOCOL_FRAME");
    }
    EXPECT_TRUE(jsonline::readFlatNotification(flatLine + " \t\r", flat));
    for (size_t n = 0; n < answer.size(); ++n) {
        const std::string cut = answer.substr(0, n);
        SCOPED_TRACE(cut);
        EXPECT_FALSE(documentReads(cut));
        EXPECT_FALSE(plainResponseId(cut));
        EXPECT_EQ(failureKind([&] { P::readListAnswer(codec, cut); }), "INVALID_PROTOCOL_FRAME");
    }
    for (size_t n = 0; n < flatLine.size(); ++n) {
        EXPECT_FALSE(jsonline::readFlatNotification(flatLine.substr(0, n), flat)) << flatLine.substr(0, n);
    }
}

// Nesting is counted from the line's outermost container: the limit itself
// reads, one more does not, for the document and for the roster answer
// (where the deep value sits in a member passed over, four containers in).
TEST(JsonScanner, NestingAtTheLimitReadsAndOneMoreDoesNot) {
    const auto nested = [](int depth) {
        return std::string(size_t(depth), '[') + std::string(size_t(depth), ']');
    };
    EXPECT_TRUE(documentReads(nested(JsonScanner::kMaxDepth)));
    EXPECT_FALSE(documentReads(nested(JsonScanner::kMaxDepth + 1)));
    EXPECT_TRUE(scannerSkips(nested(JsonScanner::kMaxDepth)));
    EXPECT_FALSE(scannerSkips(nested(JsonScanner::kMaxDepth + 1)));
    EXPECT_FALSE(scannerSkips(std::string(1'000'000, '[')));

    const NDJSONCodec codec(nullptr);
    const int around = 4; // envelope, result, bots, the bot
    for (const int depth : {JsonScanner::kMaxDepth - around, JsonScanner::kMaxDepth - around + 1}) {
        const std::string result = R"({"bots":[{"id":"b","x":)" + nested(depth) + "}]}";
        const std::string line = R"({"id":"r1","jsonrpc":"2.0","result":)" + result + "}";
        const bool fits = depth + around <= JsonScanner::kMaxDepth;
        EXPECT_EQ(documentReads(line), fits) << depth;
        EXPECT_EQ(failureKind([&] { P::readListAnswer(codec, line); }),
                  fits ? "none" : "INVALID_PROTOCOL_FRAME")
            << depth;
    }
}

// The response finder looks at the line's own members only; what it passes
// over is checked by whoever reads the answer, so a value that is not JSON
// still reaches its requester (who then fails) rather than leaving it
// waiting.
TEST(JsonScanner, TheResponseFinderPassesValuesOverByTheirBracketsAlone) {
    for (const char* line : {
             R"({"id":"r","result":{"bots":[tru]}})",
             R"({"id":"r","result":["\ud83d"]})",
             R"({"result":01,"id":"r"})",
         }) {
        EXPECT_EQ(plainResponseId(line).value_or(QString()).toStdString(), "r") << line;
        EXPECT_FALSE(documentReads(line)) << line;
    }
}
