#include "Views/MarkdownInline.h"

#include <QColor>

#include "MirelTokens.h"
#include "Views/RichTextEscape.h"

namespace mirel::app {

namespace {

QString cssColor(const QColor& color) {
    return color.name(QColor::HexArgb);
}

// Font family names go inside a quoted CSS value; quotes and markup in a
// family name must not end it.
QString cssFamily(const QString& family) {
    QString clean = family;
    clean.remove(QLatin1Char('\'')).remove(QLatin1Char('"')).remove(QLatin1Char(';'));
    return clean.toHtmlEscaped();
}

QString cssFont(const QFont& font) {
    QString css = QStringLiteral("font-family:'%1';").arg(cssFamily(font.family()));
    if (font.pointSizeF() > 0) {
        css += QStringLiteral("font-size:%1pt;").arg(font.pointSizeF());
    } else if (font.pixelSize() > 0) {
        css += QStringLiteral("font-size:%1px;").arg(font.pixelSize());
    }
    css += QStringLiteral("font-weight:%1;").arg(static_cast<int>(font.weight()));
    css += font.italic() ? QStringLiteral("font-style:italic;") : QStringLiteral("font-style:normal;");
    return css;
}

QString cssFor(InlineStyle style, const QFont& baseFont) {
    switch (style) {
    case InlineStyle::base:
        return cssFont(baseFont);
    case InlineStyle::strong:
        return QStringLiteral("font-weight:700;");
    case InlineStyle::emphasized:
        return QStringLiteral("font-style:italic;");
    case InlineStyle::strikethrough:
        return QStringLiteral("text-decoration:line-through;");
    case InlineStyle::code:
        // A grey wash that leaves a white page exactly as black at 5% would
        // (255 - 0.17 * (255 - 180) = 0.95 * 255), and still lightens a dark
        // page, where black at 5% cannot be seen: one colour for both
        // appearances, so the styled text needs no rebuild when they switch.
        return cssFont(design::MirelTokens::monoFont(design::CodeFontChoice::sfMono, 12)) +
               QStringLiteral("background-color:%1;")
                   .arg(cssColor(QColor::fromRgbF(180 / 255.0f, 180 / 255.0f, 180 / 255.0f, 0.17f)));
    case InlineStyle::highlight:
        return QStringLiteral("background-color:%1;")
            .arg(cssColor(QColor::fromRgbF(1.0f, 0.839f, 0.039f, 0.28f)));
    }
    return {};
}

QString spansOf(const QVector<InlineRun>& runs, const QFont& baseFont) {
    QString html;
    for (const InlineRun& run : runs) {
        html += QStringLiteral("<span style=\"%1\">").arg(cssFor(run.style, baseFont));
        appendHtmlEscapedBreakable(html, run.text);
        html += QStringLiteral("</span>");
    }
    return html;
}

QString paragraphOf(const QString& spans) {
    return QStringLiteral("<p "
                          "style=\"margin:0;white-space:pre-wrap;line-height:3.5px;-qt-line-height-type:line-"
                          "distance;\">") +
           spans + QStringLiteral("</p>");
}

} // namespace

QString MarkdownInline::ascribedSpans(const QString& source, const QFont& baseFont) {
    return spansOf(ascribed(source), baseFont);
}

QString MarkdownInline::ascribedHtml(const QString& source, const QFont& baseFont) {
    return paragraphOf(ascribedSpans(source, baseFont));
}

QString MarkdownInline::runsHtml(const QVector<InlineRun>& runs, const QFont& baseFont) {
    return paragraphOf(spansOf(runs, baseFont));
}

QString MarkdownInlineQml::htmlOfRuns(const QVariantList& runs, const QFont& baseFont) const {
    QVector<InlineRun> styled;
    styled.reserve(runs.size() / 2);
    for (qsizetype i = 0; i + 1 < runs.size(); i += 2) {
        const int style = runs[i + 1].toInt();
        const bool known =
            style >= static_cast<int>(InlineStyle::base) && style <= static_cast<int>(InlineStyle::highlight);
        styled.push_back({runs[i].toString(), known ? static_cast<InlineStyle>(style) : InlineStyle::base});
    }
    return MarkdownInline::runsHtml(styled, baseFont);
}

} // namespace mirel::app
