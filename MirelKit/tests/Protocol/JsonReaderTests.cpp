#include <gtest/gtest.h>

#include "Protocol/JsonReader.h"

using namespace mirel;
using nlohmann::json;

namespace {
enum class Color { red, darkBlue };
}

template <> struct mirel::EnumTexts<Color> {
    static constexpr std::string_view name = "colour";
    static constexpr std::array<EnumText<Color>, 2> cases{
        {{Color::red, "red"}, {Color::darkBlue, "darkBlue"}}};
};

TEST(JsonReader, NullCountsAsAbsentAndUnknownKeysAreIgnored) {
    auto j = parseJsonStrict(R"({"a":null,"b":"x","zzz":[1,2]})");
    JsonReader r(j);
    EXPECT_FALSE(r.has("a"));
    EXPECT_FALSE(r.optionalString("a").has_value());
    EXPECT_THROW(r.requiredString("a"), JsonReadError);
    EXPECT_EQ(r.requiredString("b"), QStringLiteral("x"));
}

TEST(JsonReader, WrongTypesAreErrorsEvenWhenOptional) {
    auto j = parseJsonStrict(R"({"s":1,"b":"true","o":[]})");
    JsonReader r(j);
    EXPECT_THROW(r.optionalString("s"), JsonReadError);
    EXPECT_THROW(r.optionalBool("b"), JsonReadError);
    EXPECT_THROW(r.optionalObject("o"), JsonReadError);
    EXPECT_THROW(JsonReader(json::array()), JsonReadError);
}

TEST(JsonReader, IntegersAreWhole64BitValues) {
    struct Case {
        const char* text;
        bool okSigned;
        int64_t value;
    } cases[] = {
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, 0},
        {"1.0", true, 1},
        {"1.5", false, 0},
        {"1e300", false, 0},
    };
    for (const auto& c : cases) {
        auto j = parseJsonStrict(std::string("{\"n\":") + c.text + "}");
        JsonReader r(j);
        if (c.okSigned) {
            EXPECT_EQ(r.requiredInt64("n"), c.value) << c.text;
        } else {
            EXPECT_THROW(r.requiredInt64("n"), JsonReadError) << c.text;
        }
    }
    auto j = parseJsonStrict(R"({"u":18446744073709551615,"neg":-1})");
    JsonReader r(j);
    EXPECT_EQ(r.requiredUInt64("u"), UINT64_MAX);
    EXPECT_THROW(r.requiredUInt64("neg"), JsonReadError);
    // A number beyond a double is refused as malformed text, like any other.
    EXPECT_THROW(parseJsonStrict(R"({"n":1e400})"), JsonReadError);
    EXPECT_THROW(parseJsonStrict("[-1e400]"), JsonReadError);
}

TEST(JsonReader, EnumerationsMatchExactText) {
    auto j = parseJsonStrict(R"({"c":"darkBlue","d":"DarkBlue"})");
    JsonReader r(j);
    EXPECT_EQ(r.requiredEnum<Color>("c"), Color::darkBlue);
    EXPECT_THROW(r.requiredEnum<Color>("d"), JsonReadError);
    EXPECT_FALSE(r.optionalEnum<Color>("missing").has_value());
}

TEST(JsonReader, TextEnumerationsHaveEveryFormFromTheirTable) {
    static_assert(allCases<Color>() == std::array{Color::red, Color::darkBlue});
    static_assert(rawText(Color::darkBlue) == "darkBlue");
    static_assert(fromRawValue<Color>("red") == Color::red);
    EXPECT_EQ(rawValue(Color::darkBlue), QStringLiteral("darkBlue"));
    EXPECT_EQ(rawText(static_cast<Color>(7)), "") << "a value outside the table has no text";
    for (const char* bad : {"", "Red", "red ", "dark_blue"}) {
        EXPECT_FALSE(fromRawValue<Color>(bad)) << bad;
        EXPECT_FALSE(fromRawValue<Color>(QString::fromLatin1(bad))) << bad;
    }
    EXPECT_EQ(fromRawValue<Color>(QStringLiteral("darkBlue")), Color::darkBlue);

    EXPECT_EQ(json(Color::darkBlue), json("darkBlue"));
    EXPECT_EQ(json("red").get<Color>(), Color::red);
    EXPECT_EQ(nlohmann::ordered_json("red").get<Color>(), Color::red);
    try {
        (void)json("Red").get<Color>();
        ADD_FAILURE() << "an unknown text was read";
    } catch (const JsonReadError& e) {
        EXPECT_STREQ(e.what(), "unknown colour \"Red\"");
    }
    EXPECT_THROW((void)json(1).get<Color>(), JsonReadError) << "the number behind a case is not its text";
}

TEST(JsonReader, MalformedTextIsAnError) {
    EXPECT_THROW(parseJsonStrict("{\"a\":"), JsonReadError);
}
