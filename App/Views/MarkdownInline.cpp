#include "Views/MarkdownInline.h"

#include <array>
#include <iterator>

#include <QColor>
#include <QRegularExpression>

#include "MirelTokens.h"
#include "Views/RichTextEscape.h"

namespace mirel::app {

namespace {

// The text being styled, one style per UTF-16 unit.
struct StyledText {
    QString text;
    QVector<InlineStyle> styles;
};

struct Pass {
    const char* pattern;
    InlineStyle style;
};

// "(*ANY)" makes "." stop at every line break (LF, CR, CRLF, VT, FF, NEL,
// U+2028, U+2029), so bold, italic, strike and highlight spans never cross a
// line; the code class `[^`]` still does.
const Pass kPasses[] = {
    {R"((*ANY)\*\*(.+?)\*\*)", InlineStyle::strong},
    {R"((*ANY)(?<!\*)\*(?!\*)(.+?)(?<!\*)\*(?!\*))", InlineStyle::emphasized},
    {R"((*ANY)~~(.+?)~~)", InlineStyle::strikethrough},
    {R"((*ANY)`([^`]+)`)", InlineStyle::code},
    {"(*ANY)\u2021(.+?)\u2021", InlineStyle::highlight},
};

// The passes' expressions, compiled once for the process: a reply's text is
// styled again at every delta while it streams.
const QRegularExpression& expressionOf(size_t pass) {
    static const auto expressions = [] {
        std::array<QRegularExpression, std::size(kPasses)> out;
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] = QRegularExpression(QString::fromUtf8(kPasses[i].pattern));
        }
        return out;
    }();
    return expressions[pass];
}

// Replaces every match of `expression` in `target` by its first group,
// styled only with `style`. Matches are taken from one snapshot of the text
// and replaced from the last to the first, so earlier positions stay valid.
void apply(const QRegularExpression& expression, InlineStyle style, StyledText& target) {
    if (!expression.isValid()) {
        return;
    }
    const QString snapshot = target.text;
    QVector<QRegularExpressionMatch> matches;
    for (auto it = expression.globalMatch(snapshot); it.hasNext();) {
        matches.push_back(it.next());
    }
    for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
        const QRegularExpressionMatch& match = *it;
        if (match.lastCapturedIndex() < 1 || match.capturedStart(1) < 0) {
            continue;
        }
        const qsizetype start = match.capturedStart(0);
        const qsizetype length = match.capturedLength(0);
        const QString inner = match.captured(1);
        target.text.replace(start, length, inner);
        target.styles.remove(start, length);
        target.styles.insert(start, inner.size(), style);
    }
}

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
        return cssFont(design::MirelTokens::monoFont(design::CodeFontChoice::sfMono, 12)) +
               QStringLiteral("background-color:%1;").arg(cssColor(QColor::fromRgbF(0, 0, 0, 0.05f)));
    case InlineStyle::highlight:
        return QStringLiteral("background-color:%1;")
            .arg(cssColor(QColor::fromRgbF(1.0f, 0.839f, 0.039f, 0.28f)));
    }
    return {};
}

} // namespace

QVector<InlineRun> MarkdownInline::ascribed(const QString& source) {
    StyledText styled;
    styled.text = source;
    styled.text.replace(QStringLiteral("=="), QString(highlightMarker));
    styled.styles = QVector<InlineStyle>(styled.text.size(), InlineStyle::base);
    for (size_t i = 0; i < std::size(kPasses); ++i) {
        apply(expressionOf(i), kPasses[i].style, styled);
    }

    QVector<InlineRun> runs;
    for (qsizetype i = 0; i < styled.text.size();) {
        qsizetype end = i + 1;
        while (end < styled.text.size() && styled.styles[end] == styled.styles[i]) {
            ++end;
        }
        runs.push_back({styled.text.mid(i, end - i), styled.styles[i]});
        i = end;
    }
    return runs;
}

QString MarkdownInline::ascribedSpans(const QString& source, const QFont& baseFont) {
    QString html;
    for (const InlineRun& run : ascribed(source)) {
        html += QStringLiteral("<span style=\"%1\">").arg(cssFor(run.style, baseFont));
        appendHtmlEscapedBreakable(html, run.text);
        html += QStringLiteral("</span>");
    }
    return html;
}

QString MarkdownInline::ascribedHtml(const QString& source, const QFont& baseFont) {
    return QStringLiteral("<p "
                          "style=\"margin:0;white-space:pre-wrap;line-height:3.5px;-qt-line-height-type:line-"
                          "distance;\">") +
           ascribedSpans(source, baseFont) + QStringLiteral("</p>");
}

} // namespace mirel::app
