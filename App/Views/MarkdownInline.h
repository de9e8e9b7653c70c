#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QVector>
#include <QtQml/qqmlregistration.h>

namespace mirel::app {

// What one stretch of inline Markdown is drawn as. Each pass of the inline
// parser replaces the runs it matches with fresh ones that carry only its own
// style, so a character has exactly one of these.
enum class InlineStyle {
    base,          // the caller's base font, nothing else
    strong,        // bold, in the text item's own font
    emphasized,    // italic, in the text item's own font
    strikethrough, // struck through, in the text item's own font
    code,          // the 12-unit monospaced font on a faint grey ground
    highlight,     // a translucent yellow ground, in the text item's own font
};

struct InlineRun {
    QString text;
    InlineStyle style = InlineStyle::base;

    friend bool operator==(const InlineRun&, const InlineRun&) = default;
};

// Turns one run of prose into styled runs: **bold**, *italic*, ~~struck~~,
// `code` and ==highlight==. The marks go; what they enclose is styled. Block
// structure, links, images and escapes are not recognised. "==" is carried as
// U+2021 during parsing, and a "‡" already in the source counts as one.
namespace MarkdownInline {
inline constexpr QChar highlightMarker = QChar(0x2021);

// The styled runs of `source`, adjacent runs of one style merged; the empty
// text gives no runs.
QVector<InlineRun> ascribed(const QString& source);

// The styled runs as spans of rich text, each carrying its whole style (the
// base font's family, size and weight included), to be set inside a larger
// text: every character escaped, line breaks as <br/>.
QString ascribedSpans(const QString& source, const QFont& baseFont);

// The same runs as rich text for a Qt Quick text item: every character of the
// source is HTML-escaped, so markup inside a message is shown, never obeyed.
// Line breaks and spaces are kept as written; lines are 3.5 units apart.
QString ascribedHtml(const QString& source, const QFont& baseFont);
} // namespace MarkdownInline

// `MarkdownInline` for QML: `MarkdownInline.html(source, font)`.
class MarkdownInlineQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(MarkdownInline)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString html(const QString& source, const QFont& baseFont) const {
        return MarkdownInline::ascribedHtml(source, baseFont);
    }
};

} // namespace mirel::app
