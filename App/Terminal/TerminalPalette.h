#pragma once

#include <array>

#include <QColor>

#include "Terminal/TerminalScreen.h"

namespace mirel::app {

// The terminal's colours for one appearance: its own background, text and
// caret, the selection (the accent token over the background) and the 16
// colours programs ask for by number; the 256-colour cube and grey ramp
// follow from the usual formula.
struct TerminalPalette {
    bool dark = false;
    QColor background;
    QColor foreground;
    QColor caret;
    QColor selection;
    std::array<QColor, 16> ansi;

    static const TerminalPalette& forAppearance(bool dark);

    // `c` for text (`foreground` true) or for a cell's background.
    QColor resolve(TerminalColor c, bool foreground) const;
};

} // namespace mirel::app
