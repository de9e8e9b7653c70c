#include <gtest/gtest.h>

#include <random>

#include "Protocol/JsonLine.h"
#include "Protocol/JsonReader.h"

using namespace mirel;
using nlohmann::json;

namespace {

// The library's own reading of the text, or nullopt when it refuses it.
std::optional<json> libraryParse(const std::string& text) {
    try {
        return json::parse(text);
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

std::optional<json> lineParse(const std::string& text) {
    try {
        return jsonline::parse(text);
    } catch (const JsonReadError&) {
        return std::nullopt;
    }
}

void expectSameReading(const std::string& text) {
    auto expected = libraryParse(text);
    auto actual = lineParse(text);
    ASSERT_EQ(actual.has_value(), expected.has_value()) << "input: " << text;
    if (expected) {
        EXPECT_EQ(*actual, *expected) << "input: " << text;
        // Same kinds of number, not just equal values.
        EXPECT_EQ(actual->dump(), expected->dump()) << "input: " << text;
    }
}

} // namespace

TEST(JsonLine, ReadsLikeTheLibrary) {
    const std::string cases[] = {
        "{}",
        "[]",
        "  {\"a\" : [1, -2, 3.5, true, false, null] }\r\n",
        "\"x\"",
        "0",
        "-0",
        "1.0",
        "1e5",
        "-1E-5",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "1e400",
        "-1e400",
        "1e-400",
        "4.9e-324",
        "2.5e-320",
        "0.1",
        "123456789012345678901234567890",
        R"({"a":1,"a":2})",
        R"("\u00e9\ud83d\ude00\/\b\f\n\r\t\"\\")",
        R"("\u0000")",
        "\"é😀中\"",
        "\"\x7f\"",
        // refused
        "",
        " ",
        "{",
        "}",
        "[1,]",
        "{\"a\":1,}",
        "{\"a\" 1}",
        "{a:1}",
        "[1 2]",
        "01",
        "-",
        "1.",
        ".5",
        "1e",
        "+1",
        "tru",
        "nul",
        "True",
        "NaN",
        "\"abc",
        "\"\\x\"",
        "\"\\u12\"",
        "\"\\ud83d\"",
        "\"\\ude00\"",
        "\"\\ud83d\\u0041\"",
        "\"\x01\"",
        "\"\t\"",
        "\"\xff\"",
        "\"\xc0\xaf\"",
        "\"\xed\xa0\x80\"",
        "\"\xf4\x90\x80\x80\"",
        "\"\xe4\xb8\"",
        "{} {}",
        "[] x",
        "\"a\"\"b\"",
        "1 2",
    };
    for (const auto& c : cases) {
        expectSameReading(c);
    }
}

TEST(JsonLine, ReadsRandomTextLikeTheLibrary) {
    // Mutations of a realistic line: most turn invalid, some stay valid.
    const std::string base =
        R"({"jsonrpc":"2.0","method":"turn.stream.delta","params":{"delta":"a\nb \"c\" 中文 \u00e9","turnId":"t-1"},"seq":12})";
    const char alphabet[] = "{}[]\",:\\ -.0123456789eEtrufalsn\xe4\xb8\xad\x01\xff";
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {
        std::string text = base;
        int edits = 1 + static_cast<int>(rng() % 3);
        for (int e = 0; e < edits; ++e) {
            size_t pos = rng() % text.size();
            char ch = alphabet[rng() % (sizeof alphabet - 1)];
            switch (rng() % 3) {
            case 0:
                text[pos] = ch;
                break;
            case 1:
                text.insert(text.begin() + static_cast<long>(pos), ch);
                break;
            default:
                text.erase(pos, 1);
            }
        }
        expectSameReading(text);
    }
}

TEST(JsonLine, RefusesNestingBeyondTheLimitWithoutCrashing) {
    std::string ok(jsonline::kMaxDepth, '[');
    ok += std::string(jsonline::kMaxDepth, ']');
    EXPECT_NO_THROW(jsonline::parse(ok));
    std::string deep(1'000'000, '[');
    EXPECT_THROW(jsonline::parse(deep), JsonReadError);
    std::string deepObjects;
    for (int i = 0; i < jsonline::kMaxDepth + 1; ++i) {
        deepObjects += "{\"a\":";
    }
    EXPECT_THROW(jsonline::parse(deepObjects + "1"), JsonReadError);
}

TEST(JsonLine, WritesLikeTheLibrary) {
    json values[] = {
        json::parse(R"({"b":[1,-2,3.25,1e300,true,null,"x"],"a":{"k":"v/w"},"c":18446744073709551615})"),
        json("line\nbreak \"quoted\" back\\slash tab\t bell\x07 del\x7f nul" + std::string(1, '\0') + " end"),
        json("中文 é 😀 /path/to/file"),
        json(std::string(1000, 'a') + "\x1f" + std::string(13, 'b')),
        json(0.1),
        json(-0.0),
        json(std::numeric_limits<double>::quiet_NaN()),
        json::array(),
        json::object(),
    };
    for (const auto& v : values) {
        EXPECT_EQ(jsonline::write(v), v.dump(-1, ' ', false)) << v.dump();
    }
}

TEST(JsonLine, RefusesToWriteInvalidUtf8) {
    for (std::string bad : std::vector<std::string>{"\xff", "ab\xc3", "\xed\xa0\x80", "\xc0\x80",
                                                    std::string(20, 'a') + "\xe4\xb8"}) {
        json v = {{"k", bad}};
        EXPECT_THROW(jsonline::write(v), json::type_error) << bad;
        EXPECT_THROW(v.dump(-1, ' ', false), json::type_error) << bad;
    }
}
