#include <gtest/gtest.h>

#include <random>

#include "Chat/CodeBlockHighlighter.h"

using namespace mirel;

namespace {

using K = CodeTokenKind;
using L = CodeLanguage;

std::vector<CodeToken> toks(std::initializer_list<std::pair<const char*, K>> list) {
    std::vector<CodeToken> out;
    for (const auto& [t, k] : list) {
        out.push_back({QString::fromUtf8(t), k});
    }
    return out;
}

QString joined(const std::vector<CodeToken>& tokens) {
    QString s;
    for (const auto& t : tokens) {
        s += t.text;
    }
    return s;
}

} // namespace

TEST(CodeLanguage, NormalizeAndLabels) {
    const std::vector<std::pair<std::optional<QString>, L>> cases = {
        {std::nullopt, L::plain},         {QString(""), L::plain},         {QString(" \n"), L::plain},
        {QString(" JS "), L::javascript}, {QString("jsx"), L::javascript}, {QString("TSX"), L::typescript},
        {QString("zsh"), L::shell},       {QString("bash"), L::shell},     {QString("rs"), L::rust},
        {QString("Py"), L::python},       {QString("JSON"), L::json},      {QString("swift"), L::swift},
        {QString("c++"), L::plain},       {QString("yaml"), L::plain},     {QString("java script"), L::plain},
    };
    for (const auto& [tag, expected] : cases) {
        EXPECT_EQ(CodeLanguages::normalize(tag), expected) << tag.value_or("<absent>").toStdString();
    }
    EXPECT_EQ(CodeLanguages::displayLabel(L::javascript), "JavaScript");
    EXPECT_EQ(CodeLanguages::displayLabel(L::json), "JSON");
    EXPECT_EQ(fromRawValue<CodeLanguage>("typescript"), L::typescript);
    EXPECT_EQ(fromRawValue<CodeLanguage>("ts"), std::nullopt);
    EXPECT_EQ(fromRawValue<CodeTokenKind>("comment"), K::comment);
}

TEST(CodeBlockHighlighter, TokenTable) {
    struct Case {
        L language;
        const char* code;
        std::vector<CodeToken> expected;
    };
    const std::vector<Case> cases = {
        {L::swift, "let x = 1 // hi",
         toks({{"let", K::keyword},
               {" ", K::plain},
               {"x", K::plain},
               {" ", K::plain},
               {"=", K::plain},
               {" ", K::plain},
               {"1", K::number},
               {" ", K::plain},
               {"// hi", K::comment}})},
        {L::python, "x = 'a # b'  # c",
         toks({{"x", K::plain},
               {" ", K::plain},
               {"=", K::plain},
               {" ", K::plain},
               {"'a # b'", K::string},
               {" ", K::plain},
               {" ", K::plain},
               {"# c", K::comment}})},
        {L::json, "{'a': 1}",
         toks({{"{", K::plain},
               {"'a'", K::string},
               {":", K::plain},
               {" ", K::plain},
               {"1", K::number},
               {"}", K::plain}})},
        {L::json, "// x", toks({{"/", K::plain}, {"/", K::plain}, {" ", K::plain}, {"x", K::plain}})},
        {L::plain, "//", toks({{"/", K::plain}, {"/", K::plain}})},
        {L::plain, "'a\\'b'", toks({{"'a\\'b'", K::string}})},
        {L::plain, "'abc", toks({{"'abc", K::string}})},
        {L::plain, "\"a\\", toks({{"\"a\\", K::string}})},
        {L::plain, "\"x\ny\" z", toks({{"\"x\ny\"", K::string}, {" ", K::plain}, {"z", K::plain}})},
        {L::shell, "echo $#\nls",
         toks({{"echo", K::plain},
               {" ", K::plain},
               {"$", K::plain},
               {"#", K::comment},
               {"\n", K::plain},
               {"ls", K::plain}})},
        {L::swift, "Self self", toks({{"Self", K::plain}, {" ", K::plain}, {"self", K::keyword}})},
        {L::python, "true True", toks({{"true", K::plain}, {" ", K::plain}, {"True", K::keyword}})},
        {L::rust, "fn f<'a>(x: &'a str)",
         toks({{"fn", K::keyword},
               {" ", K::plain},
               {"f", K::plain},
               {"<", K::plain},
               {"'a>(x: &'", K::string},
               {"a", K::plain},
               {" ", K::plain},
               {"str", K::plain},
               {")", K::plain}})},
        {L::plain, "3.14 .5 1.2.3 7.",
         toks({{"3.14", K::number},
               {" ", K::plain},
               {".5", K::number},
               {" ", K::plain},
               {"1.2.3", K::number},
               {" ", K::plain},
               {"7.", K::number}})},
        {L::plain, "0x1F 1e5 a.b",
         toks({{"0", K::number},
               {"x1F", K::plain},
               {" ", K::plain},
               {"1", K::number},
               {"e5", K::plain},
               {" ", K::plain},
               {"a", K::plain},
               {".", K::plain},
               {"b", K::plain}})},
        {L::swift, "// a\r\nb\nc", toks({{"// a\r\nb", K::comment}, {"\n", K::plain}, {"c", K::plain}})},
        {L::typescript, "interface T extends U",
         toks({{"interface", K::keyword},
               {" ", K::plain},
               {"T", K::plain},
               {" ", K::plain},
               {"extends", K::keyword},
               {" ", K::plain},
               {"U", K::plain}})},
        {L::javascript, "interface", toks({{"interface", K::plain}})},
        {L::python, "变量_1 = 二",
         toks({{"变量_1", K::plain}, {" ", K::plain}, {"=", K::plain}, {" ", K::plain}, {"二", K::plain}})},
        {L::plain, "_x9 `y`",
         toks({{"_x9", K::plain}, {" ", K::plain}, {"`", K::plain}, {"y", K::plain}, {"`", K::plain}})},
        {L::plain, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(CodeBlockHighlighter::tokenize(QString::fromUtf8(c.code), c.language), c.expected);
    }
}

TEST(CodeBlockHighlighter, GraphemesStayWhole) {
    // A quote with a combining mark is one character and not a quote; an
    // emoji stays one plain token.
    const QString code = QString::fromUtf8("'\u0301x 👨‍👩‍👧");
    const auto tokens = CodeBlockHighlighter::tokenize(code, L::plain);
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[0], (CodeToken{QString::fromUtf8("'\u0301"), K::plain}));
    EXPECT_EQ(tokens[3], (CodeToken{QString::fromUtf8("👨‍👩‍👧"), K::plain}));
}

TEST(CodeBlockHighlighter, TokensJoinBackToTheInputForEveryLanguage) {
    std::vector<QString> samples = {
        "func main() async throws {\n  let s = \"a\\\"b\" // c\n  return 3.14\n}\n",
        "#!/bin/sh\nif [ -f x ]; then echo '$#'; fi # done\r\n",
        "{\"k\": [1, 2.5, -3e4, true, null], 'q': \"\\\\\"}",
        "def f(x):\n    return x  # 注释\n'''\nunterminated",
        "\\",
        "'",
        "\"",
        ".",
        "..5",
        "#",
        "/",
        "//",
        "\n\n",
        "\r\n",
        "a\u0301\u0308",
        "中文标识符 = 1",
        "fn x<'a>(&'a) {} // trailing",
    };
    // Random mixes of the characters the rules look at.
    const QString alphabet = QString::fromUtf8("ab_19.'\"\\/#\n\r \t{}字é\u0301😀");
    std::mt19937 rng(1234);
    for (int i = 0; i < 300; ++i) {
        QString s;
        const int len = static_cast<int>(rng() % 40);
        for (int j = 0; j < len; ++j) {
            s += alphabet[static_cast<qsizetype>(rng() % alphabet.size())];
        }
        samples.push_back(s);
    }
    for (const auto& sample : samples) {
        for (auto language : allCases<CodeLanguage>()) {
            const auto tokens = CodeBlockHighlighter::tokenize(sample, language);
            ASSERT_EQ(joined(tokens), sample) << rawValue(language).toStdString();
            for (const auto& t : tokens) {
                ASSERT_FALSE(t.text.isEmpty());
            }
        }
    }
}
