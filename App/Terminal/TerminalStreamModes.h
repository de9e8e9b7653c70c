#pragma once

#include <cstddef>

namespace mirel::app {

// Follows, from the bytes a program writes, the parts of the emulator's
// state that decide how plain ASCII text lands on the screen and that the
// emulator does not report: which character set printable bytes map to, and
// whether the tab stops are still the default ones. It errs on the side of
// "unknown": anything it cannot follow counts as changed until a full reset.
class TerminalStreamModes {
public:
    void scan(const char* bytes, size_t length);

    // Printable ASCII bytes are drawn as themselves.
    bool asciiIsPlain() const { return !singleShift_ && !otherShift_ && (glIsG0_ ? g0Ascii_ : g1Ascii_); }
    // Tab stops are every eighth column.
    bool defaultTabStops() const { return defaultTabs_; }

private:
    enum class State { ground, escape, designate, csi, string, stringEscape, c1, stringC1 };

    void reset();
    void escapeFinal(char c);

    State state_ = State::ground;
    int designating_ = 0; // the G set a designation names: 0, 1, 2 for G2/G3, 3 for no set
    bool intermediate_ = false;
    bool g0Ascii_ = true;
    bool g1Ascii_ = true;
    bool glIsG0_ = true;
    bool otherShift_ = false;
    bool singleShift_ = false;
    bool defaultTabs_ = true;
};

} // namespace mirel::app
