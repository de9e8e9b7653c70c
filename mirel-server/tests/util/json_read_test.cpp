#include <gtest/gtest.h>

#include <random>

#include "TempDir.h"
#include "system/fs_atomic.h"
#include "text/json_read.h"
#include "text/json_text.h"
#include "text/text_util.h"

using namespace mirel_server;

TEST(JsonRead, RequiredOptionalAndWholeIntegers) {
    auto j = json_read::parse(R"({"s":"x","n":null,"i":18446744073709551615,"f":2.5,"neg":-3})");
    ASSERT_TRUE(j);
    auto r = json_read::Reader::of(*j);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r->required_string("s"), "x");
    EXPECT_FALSE(r->required_string("n"));
    EXPECT_FALSE(r->optional_string("n")->has_value());
    EXPECT_EQ(*r->required_u64("i"), UINT64_MAX);
    EXPECT_FALSE(r->required_i64("i"));
    EXPECT_FALSE(r->required_u64("f"));
    EXPECT_FALSE(r->required_u64("neg"));
    EXPECT_EQ(*r->required_i64("neg"), -3);
    EXPECT_FALSE(r->optional_bool("s"));
    EXPECT_FALSE(json_read::parse("{"));
    EXPECT_FALSE(json_read::Reader::of(nlohmann::json::array()));
}

// The quick read of a request's params builds what nlohmann's parse builds,
// and refuses what it refuses, for any text.
TEST(JsonRead, QuickParseIsNlohmannsParse) {
    auto expect_same = [](std::string_view text) {
        const nlohmann::json ours = json_read::parse_or_discarded(text);
        const nlohmann::json theirs = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
        ASSERT_EQ(ours.is_discarded(), theirs.is_discarded()) << text;
        if (!theirs.is_discarded()) {
            ASSERT_EQ(ours, theirs) << text;
            ASSERT_EQ(ours.dump(), theirs.dump()) << text; // number kinds too
        }
    };
    const std::string texts[] = {
        R"({"sessionId":"s1","text":"hello\nworld \"q\" \\ \/ \b\f\r\t \u0041\u00e9\u4e2d\u0000","n":[0,-0,1.5,-2e3,1E+2,3e-1]})",
        R"({"a":1,"a":2,"b":{"a":[]},"c":[{},[],"",true,false,null]})",
        R"( [ 1 , 2 ] )",
        "\"\xE4\xB8\xAD\xF0\x9F\x98\x80\"",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775809",
        "1e400",
        "\"\\ud83d\\ude00\"",
        "\"\\ud83d\\ude00 \\ud83d x \\ude00\"",
        "\xEF\xBB\xBF{}",
        "\"bad \xFF byte\"",
        "\"overlong \xC0\xAF\"",
        "\"surrogate \xED\xA0\x80\"",
        "\"tab\tinside\"",
        "{\"a\":1,}",
        "[1,]",
        "01",
        "-",
        "1.",
        ".5",
        "1e",
        "+1",
        "tru",
        "nul",
        "{\"a\" 1}",
        "{1:2}",
        "[1 2]",
        "{} {}",
        "\"\\x\"",
        "\"\\u12g4\"",
        "\"unterminated",
        "/* comment */ {}",
        "",
        "   ",
        std::string(300, '[') + std::string(300, ']'),
        "\"\\uD83D\\uDE00 \\udbff\\udfff \\ud800\\udc00\"",
        "{\"\\ud83d\\ude00\":1}",
        "\"\\ud83d\\n\"",
        "\"\\ud83d\\ud83d\"",
        "\"\\ud83d\\u0041\"",
        "\"\\ud83d\"",
        "\"\\ud83d\\",
        "\"\\ud83d\\ude0\"",
        "\"\\ude00\\ud83d\"",
    };
    for (const std::string& t : texts) {
        expect_same(t);
    }
    // A byte that needs care at every place of a longer string, where
    // plain bytes are passed over several at a time.
    const std::string_view specials[] = {
        "\"",   "\\n",  "\\u00e9",      "\\ud83d\\ude00", "\x01",         "\x7f", "\xc3\xa9",
        "\xc3", "\xff", "\xed\xa0\x80", "\xf0\x9f\x98",   "\xe4\xb8\xad", "\\"};
    for (std::string_view special : specials) {
        for (size_t at = 0; at <= 24; ++at) {
            std::string t =
                "[\"" + std::string(at, 'a') + std::string(special) + std::string(24 - at, 'b') + "\"]";
            expect_same(t);
        }
    }
    // Every cut of a request line, and many one-byte changes to it.
    const std::string line =
        R"({"sessionId":"s-1","text":"Line 1\n\u8fd9\u662f \"x\" 中文 😀","workspaceRoot":null,"model":"m","n":-12.5e-3,"flags":[true,false,{}]})";
    for (size_t cut = 0; cut <= line.size(); ++cut) {
        expect_same(std::string_view(line).substr(0, cut));
    }
    const char bytes[] = {'"', '\\', '{', '}', '[', ']',  ',',    ':',   '0',
                          '-', 'e',  '.', ' ', 'u', '\n', '\x80', '\xFF'};
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        std::string t = line;
        const size_t at = random() % t.size();
        switch (random() % 3) {
        case 0:
            t[at] = bytes[random() % std::size(bytes)];
            break;
        case 1:
            t.insert(t.begin() + static_cast<std::ptrdiff_t>(at), bytes[random() % std::size(bytes)]);
            break;
        default:
            t.erase(at, 1);
        }
        expect_same(t);
    }
}

// compact() writes strings through the engine's own escaper: byte for byte
// nlohmann's compact dump, invalid UTF-8 replaced the same way.
TEST(JsonText, CompactIsNlohmannsCompactDump) {
    std::string controls;
    for (int c = 0; c < 0x20; ++c) {
        controls += static_cast<char>(c);
    }
    const nlohmann::json values[] = {
        nlohmann::json::parse(R"({"b":[1,-2,2.5,1e300,true,false,null,{},[]],"a":{"z":"x","y":[{"k":""}]}})"),
        nlohmann::json(controls + "\"\\/\x7f\u00e9\u4e2d\U0001F600"),
        nlohmann::json{{"bad \xFF key", "bad \xC3 value \xE6\x97"}, {"ok", std::string(100000, 'x') + "\n"}},
        nlohmann::json::array(),
        nlohmann::json(nullptr),
        nlohmann::json(18446744073709551615ull),
        nlohmann::json::binary({1, 2, 3}, 9),
    };
    for (const nlohmann::json& v : values) {
        EXPECT_EQ(json_text::compact(v), v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    // Each character that needs care, at every place of a run read eight
    // bytes at a time.
    for (const char special : {'"', '\\', '\n', '\x01', '\x1f', '\x7f', ' ', '\x80'}) {
        for (size_t at = 0; at < 20; ++at) {
            std::string text(24, 'a');
            text[at] = special;
            text.insert(23 - at / 2, "\xC3\xA9"); // U+00E9 among the plain bytes
            const nlohmann::json v(text);
            EXPECT_EQ(json_text::compact(v), v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
                << int(special) << " at " << at;
        }
    }
}

TEST(TextUtil, ScalarCountAndWhiteSpacePieces) {
    const std::pair<std::string, size_t> counts[] = {
        {"", 0},
        {"abcdefghijklmnopq", 17},
        {std::string("abcdefg\xE4\xB8\xAD") + "abcdefgh", 16},
        {"\xF0\x9F\x98\x80 \xFF\xC3 abcdefgh\xE4\xB8", 15}, // bad bytes count one each
    };
    for (const auto& [s, n] : counts) {
        EXPECT_EQ(text::scalar_count(s), n) << s;
    }
    const std::string s = "  one\u3000two\xFF three\t";
    size_t at = 0;
    std::vector<std::string_view> pieces;
    for (std::string_view p = text::next_white_space_piece(s, at); !p.empty();
         p = text::next_white_space_piece(s, at)) {
        pieces.push_back(p);
    }
    EXPECT_EQ(pieces, text::split_white_space(s));
    EXPECT_EQ(pieces, (std::vector<std::string_view>{"one", "two\xFF", "three"}));
}

TEST(FsAtomic, ReplacesWholeFileWithMode) {
    mirel::testing::TempDir dir;
    auto p = dir / "sub" / "f";
    ASSERT_TRUE(ensure_dir(p.parent_path()));
    ASSERT_TRUE(write_file_atomically(p, "a"));
    ASSERT_TRUE(write_file_atomically(p, "bb", 0644));
    EXPECT_EQ(mirel::testing::readFile(p), "bb");
    EXPECT_FALSE(write_file_atomically(dir / "nope" / "f", "x"));
}
