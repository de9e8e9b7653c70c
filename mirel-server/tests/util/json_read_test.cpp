#include <gtest/gtest.h>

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
