#pragma once

#include <QString>
#include <QVector>

namespace mirel {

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
// text gives no runs. Takes time in proportion to the text's length.
QVector<InlineRun> ascribed(const QString& source);
} // namespace MarkdownInline

} // namespace mirel
