#pragma once

#include <unordered_map>

#include <QFont>
#include <QImage>
#include <QRawFont>

#include "Terminal/TerminalPalette.h"
#include "Terminal/TerminalScreen.h"

namespace mirel::app {

// The code font's cell grid: every cell is `width` by `height` logical
// pixels, text sits on `baseline`.
struct TerminalCellMetrics {
    qreal width = 0;
    qreal height = 0;
    qreal baseline = 0;
    qreal fontPixelSize = 0;

    // The code font ("VeveDoza") at `pixelSize` logical pixels.
    static TerminalCellMetrics forCodeFont(qreal pixelSize);
    friend bool operator==(const TerminalCellMetrics&, const TerminalCellMetrics&) = default;
};

// Draws one line of cells into an image: backgrounds, text (glyph runs of the
// code font; other fonts for what it lacks), decorations, the selection and
// the caret. Keeps a glyph table per face, so one painter serves one thread.
class TerminalRowPainter {
public:
    struct Overlay {
        int cursorColumn = -1; // -1: no caret on this line
        TerminalScreen::CursorShape cursorShape = TerminalScreen::CursorShape::block;
        bool focused = true;    // an unfocused caret is drawn hollow
        int selectionFrom = -1; // cells, inclusive; -1: nothing selected
        int selectionTo = -1;
        friend bool operator==(const Overlay&, const Overlay&) = default;
    };

    explicit TerminalRowPainter(qreal pixelSize);

    const TerminalCellMetrics& metrics() const { return metrics_; }
    QImage paint(const TerminalLine& line, int columns, const Overlay& overlay,
                 const TerminalPalette& palette, qreal devicePixelRatio);

private:
    quint32 glyphFor(char32_t c, bool bold);

    TerminalCellMetrics metrics_;
    QFont regular_;
    QFont bold_;
    QRawFont rawRegular_;
    QRawFont rawBold_;
    std::unordered_map<char32_t, quint32> glyphsRegular_;
    std::unordered_map<char32_t, quint32> glyphsBold_;
};

} // namespace mirel::app
