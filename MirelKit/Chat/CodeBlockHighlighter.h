#pragma once

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "Protocol/WireEnum.h"
#include <QString>

namespace mirel {

enum class CodeLanguage { swift, rust, javascript, typescript, python, shell, json, plain };

template <> struct EnumTexts<CodeLanguage> {
    static constexpr std::string_view name = "code language";
    static constexpr std::array<EnumText<CodeLanguage>, 8> cases{{
        {CodeLanguage::swift, "swift"},
        {CodeLanguage::rust, "rust"},
        {CodeLanguage::javascript, "javascript"},
        {CodeLanguage::typescript, "typescript"},
        {CodeLanguage::python, "python"},
        {CodeLanguage::shell, "shell"},
        {CodeLanguage::json, "json"},
        {CodeLanguage::plain, "plain"},
    }};
};

namespace CodeLanguages {
// The toolbar label, e.g. "JavaScript".
QString displayLabel(CodeLanguage language);
// The language of a fence tag ("js", " TSX ", "zsh", ...); `plain` for an
// absent, blank or unknown tag.
CodeLanguage normalize(const std::optional<QString>& tag);
} // namespace CodeLanguages

enum class CodeTokenKind { plain, keyword, string, comment, number };

template <> struct EnumTexts<CodeTokenKind> {
    static constexpr std::string_view name = "token kind";
    static constexpr std::array<EnumText<CodeTokenKind>, 5> cases{{
        {CodeTokenKind::plain, "plain"},
        {CodeTokenKind::keyword, "keyword"},
        {CodeTokenKind::string, "string"},
        {CodeTokenKind::comment, "comment"},
        {CodeTokenKind::number, "number"},
    }};
};

struct CodeToken {
    QString text;
    CodeTokenKind kind = CodeTokenKind::plain;

    friend bool operator==(const CodeToken&, const CodeToken&) = default;
};

// Cuts a fenced block into tokens for colouring: line comments, quoted
// strings, numbers and words, in one pass. The token texts joined in order
// give back the input exactly, and no token is empty.
namespace CodeBlockHighlighter {
std::vector<CodeToken> tokenize(const QString& code, CodeLanguage language);
// The same tokens as places in `code` (UTF-16 offset and length), in order,
// without a copy of their texts.
void forEachToken(const QString& code, CodeLanguage language,
                  const std::function<void(qsizetype from, qsizetype length, CodeTokenKind kind)>& take);
} // namespace CodeBlockHighlighter

} // namespace mirel
