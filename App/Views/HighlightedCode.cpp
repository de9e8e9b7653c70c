#include "Views/HighlightedCode.h"

#include <algorithm>

#include "MirelTokens.h"
#include "Views/RichTextEscape.h"

namespace mirel::app {

using design::MirelTokens;

QString HighlightedCode::languageLabel(const std::optional<QString>& tag) {
    return CodeLanguages::displayLabel(CodeLanguages::normalize(tag));
}

const design::MirelDynamicColor& HighlightedCode::colorFor(CodeTokenKind kind) {
    switch (kind) {
    case CodeTokenKind::keyword:
        return MirelTokens::Colors::statusRunning();
    case CodeTokenKind::comment:
        return MirelTokens::Colors::textTertiary();
    case CodeTokenKind::number:
        return MirelTokens::Colors::textSecondary();
    case CodeTokenKind::plain:
    case CodeTokenKind::string:
        break;
    }
    return MirelTokens::Colors::textPrimary();
}

namespace {

// `white-space:pre` keeps spaces and tabs and never wraps, so a long line
// widens the text and the block scrolls sideways.
constexpr auto kCodeOpen = "<p style=\"margin:0;white-space:pre;\">";

void appendToken(QString& out, const QString& text, CodeTokenKind kind, design::MirelAppearance appearance) {
    out += QStringLiteral("<span style=\"color:%1;\">")
               .arg(HighlightedCode::colorFor(kind).resolve(appearance).name(QColor::HexArgb));
    appendHtmlEscaped(out, text);
    out += QStringLiteral("</span>");
}

} // namespace

QString HighlightedCode::html(const QString& code, const std::optional<QString>& tag,
                              design::MirelAppearance appearance) {
    if (code.isEmpty()) {
        return {};
    }
    QString out = QString::fromLatin1(kCodeOpen);
    for (const CodeToken& token : CodeBlockHighlighter::tokenize(code, CodeLanguages::normalize(tag))) {
        appendToken(out, token.text, token.kind, appearance);
    }
    out += QStringLiteral("</p>");
    return out;
}

QString HighlightedCode::html(const QString& code,
                              const std::vector<std::pair<qsizetype, CodeTokenKind>>& runs,
                              design::MirelAppearance appearance) {
    if (code.isEmpty()) {
        return {};
    }
    QString out = QString::fromLatin1(kCodeOpen);
    qsizetype at = 0;
    for (const auto& [length, kind] : runs) {
        const qsizetype take = std::min(length, code.size() - at);
        if (take <= 0) {
            break;
        }
        appendToken(out, code.mid(at, take), kind, appearance);
        at += take;
    }
    if (at < code.size()) {
        appendToken(out, code.mid(at), CodeTokenKind::plain, appearance);
    }
    out += QStringLiteral("</p>");
    return out;
}

std::optional<QString> HighlightedCodeQml::tagOf(const QVariant& tag) {
    if (!tag.isValid() || tag.isNull() || tag.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return tag.toString();
}

QString HighlightedCodeQml::label(const QVariant& tag) const {
    return HighlightedCode::languageLabel(tagOf(tag));
}

QString HighlightedCodeQml::html(const QString& code, const QVariant& tag, bool dark) const {
    return HighlightedCode::html(code, tagOf(tag),
                                 dark ? design::MirelAppearance::dark : design::MirelAppearance::light);
}

QString HighlightedCodeQml::htmlOfRuns(const QString& code, const QVariantList& runs, bool dark) const {
    std::vector<std::pair<qsizetype, CodeTokenKind>> kinds;
    kinds.reserve(static_cast<size_t>(runs.size() / 2));
    for (qsizetype i = 0; i + 1 < runs.size(); i += 2) {
        const int kind = runs[i + 1].toInt();
        const bool known =
            kind >= static_cast<int>(CodeTokenKind::plain) && kind <= static_cast<int>(CodeTokenKind::number);
        kinds.emplace_back(runs[i].toLongLong(),
                           known ? static_cast<CodeTokenKind>(kind) : CodeTokenKind::plain);
    }
    return HighlightedCode::html(code, kinds,
                                 dark ? design::MirelAppearance::dark : design::MirelAppearance::light);
}

} // namespace mirel::app
