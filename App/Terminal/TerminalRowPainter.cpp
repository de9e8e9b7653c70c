#include "Terminal/TerminalRowPainter.h"

#include <cmath>
#include <map>
#include <vector>

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>

#include "MirelTokens.h"

namespace mirel::app {

namespace {

QFont codeFont(qreal pixelSize, QFont::Weight weight) {
    QFont font = design::MirelTokens::monoFont(design::CodeFontChoice::veveDoza, pixelSize, weight);
    font.setKerning(false);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QRawFont rawFontFor(const QFont& font, qreal pixelSize) {
    QRawFont raw = QRawFont::fromFont(font);
    if (raw.isValid()) {
        raw.setPixelSize(pixelSize);
    }
    return raw;
}

QString cellText(const TerminalCell& cell) {
    char32_t chars[3] = {cell.ch, cell.combining[0], cell.combining[1]};
    const int n = cell.combining[0] == 0 ? 1 : (cell.combining[1] == 0 ? 2 : 3);
    return QString::fromUcs4(chars, n);
}

} // namespace

TerminalCellMetrics TerminalCellMetrics::forCodeFont(qreal pixelSize) {
    const QRawFont raw = rawFontFor(codeFont(pixelSize, QFont::Normal), pixelSize);
    TerminalCellMetrics m;
    m.fontPixelSize = pixelSize;
    qreal advance = 0;
    if (raw.isValid()) {
        const QList<quint32> glyphs = raw.glyphIndexesForString(QStringLiteral("M"));
        if (!glyphs.isEmpty()) {
            const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
            advance = advances.isEmpty() ? 0 : advances.first().x();
        }
        m.baseline = std::ceil(raw.ascent());
        m.height = m.baseline + std::ceil(raw.descent());
    }
    if (advance <= 0 || m.height <= 0) {
        const QFontMetricsF fm(codeFont(pixelSize, QFont::Normal));
        advance = fm.horizontalAdvance(QLatin1Char('M'));
        m.baseline = std::ceil(fm.ascent());
        m.height = m.baseline + std::ceil(fm.descent());
    }
    m.width = advance;
    return m;
}

TerminalRowPainter::TerminalRowPainter(qreal pixelSize)
    : metrics_(TerminalCellMetrics::forCodeFont(pixelSize)), regular_(codeFont(pixelSize, QFont::Normal)),
      bold_(codeFont(pixelSize, QFont::DemiBold)), rawRegular_(rawFontFor(regular_, pixelSize)),
      rawBold_(rawFontFor(bold_, pixelSize)) {}

quint32 TerminalRowPainter::glyphFor(char32_t c, bool bold) {
    auto& table = bold ? glyphsBold_ : glyphsRegular_;
    const auto found = table.find(c);
    if (found != table.end()) {
        return found->second;
    }
    const QRawFont& raw = bold ? rawBold_ : rawRegular_;
    quint32 glyph = 0;
    if (raw.isValid() && raw.supportsCharacter(static_cast<uint>(c))) {
        const QList<quint32> glyphs = raw.glyphIndexesForString(QString::fromUcs4(&c, 1));
        glyph = glyphs.size() == 1 ? glyphs.first() : 0;
    }
    table.emplace(c, glyph);
    return glyph;
}

QImage TerminalRowPainter::paint(const TerminalLine& line, int columns, const Overlay& overlay,
                                 const TerminalPalette& palette, qreal devicePixelRatio) {
    const qreal cw = metrics_.width;
    const qreal ch = metrics_.height;
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1;
    QImage image(std::max(1, static_cast<int>(std::ceil(columns * cw * dpr))),
                 std::max(1, static_cast<int>(std::ceil(ch * dpr))), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(palette.background);

    struct Resolved {
        QColor fg;
        QColor bg;
    };
    const TerminalCell blank;
    auto cellAt = [&](int c) -> const TerminalCell& {
        return c < static_cast<int>(line.size()) ? line[static_cast<size_t>(c)] : blank;
    };
    const bool solidCaret = overlay.cursorColumn >= 0 && overlay.focused &&
                            overlay.cursorShape == TerminalScreen::CursorShape::block;
    const int caretWidth = overlay.cursorColumn >= 0 && cellAt(overlay.cursorColumn).width == 2 ? 2 : 1;
    auto underCaret = [&](int c) {
        return solidCaret && c >= overlay.cursorColumn && c < overlay.cursorColumn + caretWidth;
    };

    std::vector<Resolved> colors(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        const TerminalCell& cell = cellAt(c);
        QColor fg = palette.resolve(cell.fg, true);
        QColor bg = palette.resolve(cell.bg, false);
        if (cell.attrs & TerminalCell::reverse) {
            std::swap(fg, bg);
        }
        if (overlay.selectionFrom >= 0 && c >= overlay.selectionFrom && c <= overlay.selectionTo) {
            bg = palette.selection;
        }
        if (underCaret(c)) {
            bg = palette.caret;
            fg = palette.background;
        }
        colors[static_cast<size_t>(c)] = {fg, bg};
    }

    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Backgrounds, one rectangle per run of equal colour.
    for (int c = 0; c < columns;) {
        int end = c + 1;
        while (end < columns && colors[static_cast<size_t>(end)].bg == colors[static_cast<size_t>(c)].bg) {
            ++end;
        }
        if (colors[static_cast<size_t>(c)].bg != palette.background) {
            p.fillRect(QRectF(c * cw, 0, (end - c) * cw, ch), colors[static_cast<size_t>(c)].bg);
        }
        c = end;
    }

    // Text: the code font's glyphs gathered into one run per colour and face;
    // everything else drawn cell by cell with font fallback.
    const qreal baseline = std::round(metrics_.baseline * dpr) / dpr;
    struct RunKey {
        QRgb color;
        bool bold;
        bool operator<(const RunKey& o) const { return color != o.color ? color < o.color : bold < o.bold; }
    };
    std::map<RunKey, std::pair<QList<quint32>, QList<QPointF>>> runs;
    for (int c = 0; c < columns; ++c) {
        const TerminalCell& cell = cellAt(c);
        if (cell.width == 0 || cell.ch == 0 || (cell.ch == U' ' && cell.combining[0] == 0)) {
            continue;
        }
        const QColor& fg = colors[static_cast<size_t>(c)].fg;
        const bool bold = (cell.attrs & TerminalCell::bold) != 0;
        const bool italic = (cell.attrs & TerminalCell::italic) != 0;
        const quint32 glyph =
            (cell.width == 1 && cell.combining[0] == 0 && !italic) ? glyphFor(cell.ch, bold) : 0;
        if (glyph != 0) {
            auto& run = runs[RunKey{fg.rgba(), bold}];
            run.first.append(glyph);
            run.second.append(QPointF(c * cw, baseline));
            continue;
        }
        QFont font = bold ? bold_ : regular_;
        font.setItalic(italic);
        const QString text = cellText(cell);
        const qreal span = cell.width * cw;
        const qreal advance = QFontMetricsF(font, &image).horizontalAdvance(text);
        p.setFont(font);
        p.setPen(fg);
        p.save();
        p.setClipRect(QRectF(c * cw, 0, span, ch));
        p.drawText(QPointF(c * cw + std::max<qreal>(0, (span - advance) / 2), baseline), text);
        p.restore();
    }
    for (const auto& [key, run] : runs) {
        QGlyphRun glyphRun;
        glyphRun.setRawFont(key.bold && rawBold_.isValid() ? rawBold_ : rawRegular_);
        glyphRun.setGlyphIndexes(run.first);
        glyphRun.setPositions(run.second);
        p.setPen(QColor::fromRgba(key.color));
        p.drawGlyphRun(QPointF(0, 0), glyphRun);
    }

    // Underlines and strike-through, per run of equal style and colour.
    const qreal thickness = std::max<qreal>(1.0 / dpr, std::round(ch / 16.0 * dpr) / dpr);
    for (int c = 0; c < columns; ++c) {
        const TerminalCell& cell = cellAt(c);
        const uint16_t deco = cell.attrs & (TerminalCell::underline | TerminalCell::doubleUnderline |
                                            TerminalCell::curlyUnderline | TerminalCell::strike);
        if (deco == 0) {
            continue;
        }
        const QColor& fg = colors[static_cast<size_t>(c)].fg;
        const QRectF cellRect(c * cw, 0, cw, ch);
        const qreal under = std::min(ch - thickness, baseline + 2 * thickness);
        if (deco & (TerminalCell::underline | TerminalCell::curlyUnderline)) {
            p.fillRect(QRectF(cellRect.x(), under, cw, thickness), fg);
        }
        if (deco & TerminalCell::doubleUnderline) {
            p.fillRect(QRectF(cellRect.x(), under - 2 * thickness, cw, thickness), fg);
            p.fillRect(QRectF(cellRect.x(), under, cw, thickness), fg);
        }
        if (deco & TerminalCell::strike) {
            p.fillRect(QRectF(cellRect.x(), std::round(baseline * 0.62 * dpr) / dpr, cw, thickness), fg);
        }
    }

    // A caret that is not a solid block.
    if (overlay.cursorColumn >= 0 && !solidCaret && overlay.cursorColumn < columns) {
        const QRectF cell(overlay.cursorColumn * cw, 0, caretWidth * cw, ch);
        const qreal stroke = std::max<qreal>(1.0, std::round(dpr)) / dpr;
        if (!overlay.focused) {
            p.setPen(QPen(palette.caret, stroke));
            p.setBrush(Qt::NoBrush);
            p.drawRect(cell.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2));
        } else if (overlay.cursorShape == TerminalScreen::CursorShape::underline) {
            p.fillRect(QRectF(cell.x(), ch - 2 * stroke, cell.width(), 2 * stroke), palette.caret);
        } else {
            p.fillRect(QRectF(cell.x(), 0, 2 * stroke, ch), palette.caret);
        }
    }
    p.end();
    return image;
}

} // namespace mirel::app
