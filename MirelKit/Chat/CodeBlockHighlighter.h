#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QString>

namespace mirel {

enum class CodeLanguage { swift, rust, javascript, typescript, python, shell, json, plain };

namespace CodeLanguages {
inline constexpr std::array<CodeLanguage, 8> allCases = {
    CodeLanguage::swift,  CodeLanguage::rust,  CodeLanguage::javascript, CodeLanguage::typescript,
    CodeLanguage::python, CodeLanguage::shell, CodeLanguage::json,       CodeLanguage::plain,
};
QString rawValue(CodeLanguage language);
std::optional<CodeLanguage> fromRawValue(const QString& text);
// The toolbar label, e.g. "JavaScript".
QString displayLabel(CodeLanguage language);
// The language of a fence tag ("js", " TSX ", "zsh", ...); `plain` for an
// absent, blank or unknown tag.
CodeLanguage normalize(const std::optional<QString>& tag);
} // namespace CodeLanguages

enum class CodeTokenKind { plain, keyword, string, comment, number };

namespace CodeTokenKinds {
QString rawValue(CodeTokenKind kind);
std::optional<CodeTokenKind> fromRawValue(const QString& text);
} // namespace CodeTokenKinds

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
} // namespace CodeBlockHighlighter

} // namespace mirel
