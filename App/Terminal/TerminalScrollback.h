#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Terminal/TerminalCell.h"

namespace mirel::app {

// The lines that left the top of the screen, oldest first, at most `limit`
// of them. A line is kept compactly, as its characters in UTF-8 and its
// colours and attributes as runs of cells, and turned back into cells only
// when it is read: a flood pushes thousands of lines for each one shown.
//
// What is read back is exactly what was pushed, cell for cell: characters
// (0 for a cell never written), combining marks, widths (a wide character
// and its right half), colours and attributes. Code points above 0x7fffffff
// (none that a terminal decodes) are kept as U+FFFD.
class TerminalScrollback {
public:
    explicit TerminalScrollback(int limit);

    int limit() const { return limit_; }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    // Adds a line at the end; true when the oldest line was dropped to make
    // room. Nothing is kept with a limit of 0 (and false is returned).
    bool push(const TerminalCell* cells, size_t count);
    // The same for a line of ASCII in one pen: `chars[i]` is cell i's
    // character ('\0' for a cell never written), every cell one column wide
    // in `pen`'s colours and attributes.
    bool pushChars(const char* chars, size_t count, const TerminalCell& pen);

    // Appends the cells of line `index` (as pushed) to `out`.
    void read(size_t index, TerminalLine& out) const;
    // Takes the newest line off into `out` (cleared first); false when empty.
    bool popBack(TerminalLine& out);

private:
    struct Run {
        uint32_t fg = 0;
        uint32_t bg = 0;
        uint16_t attrs = 0;
        uint32_t end = 0; // one past the run's last cell
    };
    struct Line {
        // One code point per cell unless `shape` is set; a cell never written
        // is the code point 0.
        std::string text;
        // Empty when every cell is one column wide with one code point; else
        // one byte per cell: its width | the number of its code points << 2.
        std::string shape;
        std::vector<Run> runs;
    };

    // The line to fill for a push, emptied: the oldest one when the limit is
    // reached (`dropped` set), else a free one. Its storage is reused.
    Line& takeSlot(bool& dropped);
    const Line& at(size_t index) const { return lines_[(head_ + index) % lines_.size()]; }

    int limit_;
    // A ring of at most `limit_` lines, the oldest at `head_`.
    std::vector<Line> lines_;
    size_t head_ = 0;
    size_t count_ = 0;
};

} // namespace mirel::app
