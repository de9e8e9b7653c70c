#include "Chat/InlineMarks.h"

#include <array>
#include <iterator>

#include <QRegularExpression>

namespace mirel {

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
// styled only with `style`. The matches, taken from the text as it was, do
// not overlap: the text is written out again once, from the first to the
// last, so a text with many matches costs its length, not its length times
// the matches.
void apply(const QRegularExpression& expression, InlineStyle style, StyledText& target) {
    if (!expression.isValid()) {
        return;
    }
    const QStringView from(target.text);
    StyledText out;
    qsizetype copied = 0;
    bool changed = false;
    for (auto it = expression.globalMatch(target.text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.lastCapturedIndex() < 1 || match.capturedStart(1) < 0) {
            continue;
        }
        if (!changed) {
            out.text.reserve(target.text.size());
            out.styles.reserve(target.styles.size());
            changed = true;
        }
        const qsizetype start = match.capturedStart(0);
        out.text.append(from.mid(copied, start - copied));
        out.styles.append(target.styles.mid(copied, start - copied));
        const qsizetype inner = match.capturedLength(1);
        out.text.append(from.mid(match.capturedStart(1), inner));
        out.styles.insert(out.styles.size(), inner, style);
        copied = match.capturedEnd(0);
    }
    if (!changed) {
        return;
    }
    out.text.append(from.mid(copied));
    out.styles.append(target.styles.mid(copied));
    target = std::move(out);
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

} // namespace mirel
