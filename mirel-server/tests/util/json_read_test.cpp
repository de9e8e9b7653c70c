#include <gtest/gtest.h>

#include "TempDir.h"
#include "system/fs_atomic.h"
#include "text/json_read.h"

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

TEST(FsAtomic, ReplacesWholeFileWithMode) {
    mirel::testing::TempDir dir;
    auto p = dir / "sub" / "f";
    ASSERT_TRUE(ensure_dir(p.parent_path()));
    ASSERT_TRUE(write_file_atomically(p, "a"));
    ASSERT_TRUE(write_file_atomically(p, "bb", 0644));
    EXPECT_EQ(mirel::testing::readFile(p), "bb");
    EXPECT_FALSE(write_file_atomically(dir / "nope" / "f", "x"));
}
