#pragma once

#include <cstdint>
#include <vector>

namespace mirel::app {

// A colour as the program asked for it, resolved against the palette only
// when drawn, so that a change of appearance recolours what is on screen.
struct TerminalColor {
    enum Kind : uint32_t { defaultColor = 0, indexed = 1, rgb = 2 };
    uint32_t bits = 0; // kind << 24 | index or 0xRRGGBB

    static TerminalColor fromIndex(int index) {
        return {indexed << 24 | (static_cast<uint32_t>(index) & 0xff)};
    }
    static TerminalColor fromRgb(uint32_t rgb24) { return {TerminalColor::rgb << 24 | (rgb24 & 0xffffff)}; }
    Kind kind() const { return static_cast<Kind>(bits >> 24); }
    uint32_t value() const { return bits & 0xffffff; }
    friend bool operator==(TerminalColor, TerminalColor) = default;
};

// One character cell. `width` is 2 for the left half of a wide character, 0
// for its right half and 1 otherwise; `ch` 0 is a blank never written to.
struct TerminalCell {
    enum Attr : uint16_t {
        bold = 1 << 0,
        italic = 1 << 1,
        underline = 1 << 2,
        doubleUnderline = 1 << 3,
        curlyUnderline = 1 << 4,
        blink = 1 << 5,
        reverse = 1 << 6,
        strike = 1 << 7,
    };
    char32_t ch = 0;
    char32_t combining[2] = {0, 0};
    TerminalColor fg;
    TerminalColor bg;
    uint16_t attrs = 0;
    uint8_t width = 1;

    bool isBlank() const {
        return (ch == 0 || ch == U' ') && combining[0] == 0 && bg.kind() == TerminalColor::defaultColor &&
               (attrs & (reverse | underline | doubleUnderline | curlyUnderline | strike)) == 0;
    }
    friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

using TerminalLine = std::vector<TerminalCell>;

} // namespace mirel::app
