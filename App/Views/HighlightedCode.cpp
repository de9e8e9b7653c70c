#include "Views/HighlightedCode.h"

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

QString HighlightedCode::html(const QString& code, const std::optional<QString>& tag,
                              design::MirelAppearance appearance) {
    if (code.isEmpty()) {
        return {};
    }
    // `white-space:pre` keeps spaces and tabs and never wraps, so a long line
    // widens the text and the block scrolls sideways.
    QString out = QStringLiteral("<p style=\"margin:0;white-space:pre;\">");
    for (const CodeToken& token : CodeBlockHighlighter::tokenize(code, CodeLanguages::normalize(tag))) {
        out += QStringLiteral("<span style=\"color:%1;\">")
                   .arg(colorFor(token.kind).resolve(appearance).name(QColor::HexArgb));
        appendHtmlEscaped(out, token.text);
        out += QStringLiteral("</span>");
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

} // namespace mirel::app
