#include "Terminal/TerminalStreamModes.h"

namespace mirel::app {

void TerminalStreamModes::reset() {
    *this = TerminalStreamModes{};
}

void TerminalStreamModes::escapeFinal(char c) {
    state_ = State::ground;
    switch (c) {
    case '(':
        designating_ = 0;
        break;
    case ')':
    case '-':
        designating_ = 1;
        break;
    case '*':
    case '+':
    case '.':
    case '/':
        designating_ = 2;
        break;
    case '[':
        state_ = State::csi;
        return;
    case ']':
    case 'P':
    case '_':
    case '^':
    case 'X':
        state_ = State::string;
        return;
    case 'N':
    case 'O':
        singleShift_ = true;
        return;
    case 'n':
    case 'o':
        otherShift_ = true;
        return;
    case 'c':
        reset();
        return;
    case 'H':
        defaultTabs_ = false;
        return;
    case '\x1b':
        state_ = State::escape;
        return;
    default:
        if (c >= 0x20 && c <= 0x2f) {
            designating_ = 3; // "ESC # 8", "ESC % G", ...: one more byte ends it
            break;
        }
        return;
    }
    intermediate_ = false;
    state_ = State::designate;
}

void TerminalStreamModes::scan(const char* bytes, size_t length) {
    size_t i = 0;
    while (i < length) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        switch (state_) {
        case State::ground:
            if (b == 0x1b) {
                state_ = State::escape;
            } else if (b == 0x0e) {
                glIsG0_ = false; // SO
            } else if (b == 0x0f) {
                glIsG0_ = true; // SI
                otherShift_ = false;
            } else if (b == 0xc2) {
                state_ = State::c1;
            } else if (b >= 0x20 && b < 0x7f) {
                singleShift_ = false; // the glyph a single shift applied to
            }
            break;
        case State::c1: // a C1 control written in UTF-8 (U+0080 to U+009F)
            state_ = State::ground;
            if (b == 0x9b) {
                state_ = State::csi;
            } else if (b == 0x90 || b == 0x98 || b == 0x9d || b == 0x9e || b == 0x9f) {
                state_ = State::string;
            } else if (b == 0x88) {
                defaultTabs_ = false;
            } else if (b == 0x8e || b == 0x8f) {
                singleShift_ = true;
            } else if (b == 0x1b) {
                state_ = State::escape;
            }
            break;
        case State::escape:
            escapeFinal(static_cast<char>(b));
            break;
        case State::designate:
            if (b >= 0x20 && b <= 0x2f) {
                intermediate_ = true;
                break;
            }
            if (designating_ == 0) {
                g0Ascii_ = b == 'B' && !intermediate_;
            } else if (designating_ == 1) {
                g1Ascii_ = b == 'B' && !intermediate_;
            }
            state_ = b == 0x1b ? State::escape : State::ground;
            break;
        case State::csi:
            if (b >= 0x40 && b <= 0x7e) {
                if (b == 'g' || b == 'W') {
                    defaultTabs_ = false; // clearing or setting tab stops
                }
                state_ = State::ground;
            } else if (b == 0x1b) {
                state_ = State::escape;
            } else if (b == 0x18 || b == 0x1a) {
                state_ = State::ground;
            }
            break;
        case State::string:
            if (b == 0x07 || b == 0x18 || b == 0x1a) {
                state_ = State::ground;
            } else if (b == 0x1b) {
                state_ = State::stringEscape;
            } else if (b == 0xc2) {
                state_ = State::stringC1;
            }
            break;
        case State::stringC1:
            state_ = b == 0x9c ? State::ground : State::string;
            break;
        case State::stringEscape:
            if (b == '\\') {
                state_ = State::ground;
                break;
            }
            // Any other escape ends the string and counts as itself.
            state_ = State::escape;
            continue;
        }
        ++i;
    }
}

} // namespace mirel::app
