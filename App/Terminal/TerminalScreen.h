#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include <vterm.h>

#include "Terminal/TerminalCell.h"
#include "Terminal/TerminalScrollback.h"
#include "Terminal/TerminalStreamModes.h"

namespace mirel::app {

// The emulated screen: libvterm's parser and screen with a scrollback of the
// lines that left its top. Lines are addressed by an absolute index: the
// scrollback's lines first (oldest at 0), then the screen's rows. Not
// thread-safe: its owner serialises every call.
class TerminalScreen {
public:
    enum class CursorShape { block, underline, bar };

    TerminalScreen(int rows, int columns, int scrollbackLimit = 10000);
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    // Bytes the terminal sends to its program: keys, pastes and answers to
    // the program's queries. Called synchronously from the calls below.
    void setOutputHandler(std::function<void(const char*, size_t)> handler);

    // Parses program output. A long run of plain lines that scrolls the
    // whole screen is taken in bulk: the lines that would only pass through
    // the screen go straight to the scrollback, and the emulator draws just
    // the last screenful, with the same result as drawing every line.
    void feed(const char* bytes, size_t length);
    // Bulk runs on (the default) or off; the result is the same either way.
    void setBulkScrolling(bool enabled) { bulkScrolling_ = enabled; }
    // Lines stored without passing through the emulator so far.
    uint64_t linesTakenInBulk() const { return bulkLines_; }
    // Lines that have left the top of the screen so far, kept or not.
    uint64_t linesScrolledOff() const { return pushes_ + bulkLines_; }
    // Writes text straight onto the screen (our own notices), with the
    // program's output conventions ("\r\n" for a new line).
    void feedText(const QString& text);
    void resize(int rows, int columns);

    void key(VTermKey key, VTermModifier modifiers);
    void character(char32_t c, VTermModifier modifiers);
    // Raw bytes for the program, as if typed.
    void type(const QByteArray& bytes);
    // Types `text` as one paste: with the program's bracketed-paste markers
    // when it asked for them. Control characters other than tab and line
    // breaks are dropped (so pasted text cannot end the paste early or
    // smuggle escape sequences) and every line break is sent as "\r".
    void paste(const QString& text);
    void setFocused(bool focused);

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    int scrollbackSize() const { return static_cast<int>(scrollback_.size()); }
    int lineCount() const { return scrollbackSize() + rows_; }
    // Lines dropped from the front of the scrollback so far; absolute index
    // + dropped gives a position that stays put while the buffer rolls.
    uint64_t droppedLines() const { return dropped_; }

    // The cells of a line (a scrollback line padded with blanks to the
    // current width); false when there is no such line.
    bool line(int absoluteIndex, TerminalLine& out) const;
    // The line's text with trailing blanks trimmed; none when there is no
    // such line. With `cellColumn`, `utf16Column` receives the text index of
    // that cell.
    std::optional<QString> lineText(int absoluteIndex, int cellColumn = -1, int* utf16Column = nullptr) const;
    // Text of the cells from (line0, col0) to (line1, col1) inclusive, lines
    // joined by "\n" unless a line ran on into the next.
    QString text(int line0, int col0, int line1, int col1) const;
    // The live screen's text (rows joined by "\n").
    QString screenText() const;

    // How many lines the view is scrolled back (0: showing the live screen).
    // New scrollback lines keep a scrolled-back view where it is.
    int scrollOffset() const { return scrollOffset_; }
    void setScrollOffset(int lines);
    // Absolute index of the top visible line.
    int displayTop() const { return scrollbackSize() - scrollOffset_; }

    int cursorRow() const { return cursorRow_; }
    int cursorColumn() const { return cursorColumn_; }
    bool cursorVisible() const { return cursorVisible_; }
    CursorShape cursorShape() const { return cursorShape_; }
    bool altScreen() const { return altScreen_; }
    bool reverseVideo() const { return reverseVideo_; }
    bool mouseReporting() const { return mouse_ != 0; }
    const QString& title() const { return title_; }

    // Counts every change of what is shown; a renderer compares it.
    uint64_t generation() const { return generation_; }

private:
    static int onDamage(VTermRect rect, void* user);
    static int onMoveRect(VTermRect dest, VTermRect src, void* user);
    static int onMoveCursor(VTermPos pos, VTermPos oldpos, int visible, void* user);
    static int onTermProp(VTermProp prop, VTermValue* val, void* user);
    static int onBell(void* user);
    static int onResize(int rows, int cols, void* user);
    static int onPushLine(int cols, const VTermScreenCell* cells, void* user);
    static int onPopLine(int cols, VTermScreenCell* cells, void* user);
    static void onOutput(const char* s, size_t len, void* user);

    TerminalCell convert(const VTermScreenCell& cell) const;
    VTermScreenCell toVTerm(const TerminalCell& cell) const;
    void parse(const char* bytes, size_t length);
    // The cells of a row of the live screen.
    void screenRow(int row, TerminalLine& out) const;
    // Bookkeeping after a line went into the scrollback.
    void pushedScrollback(bool droppedOldest);
    struct Run {
        size_t start = 0; // the first line's first byte, right after a "\r\n"
        size_t end = 0;   // after the last line's "\r\n"
        std::vector<size_t> lineStarts;
        bool hasTabs = false;
    };
    bool findRun(const char* bytes, size_t from, size_t length, Run& run) const;
    bool bulkReady(const Run& run) const;
    void takeInBulk(const char* bytes, const Run& run);
    // Control sequences of our own, straight to the emulator.
    void emulate(const std::string& sequence);

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermState* state_ = nullptr;
    int rows_;
    int columns_;
    TerminalScrollback scrollback_;
    TerminalLine scratch_; // a line on its way into the scrollback
    std::string charsScratch_;
    uint64_t dropped_ = 0;
    int scrollOffset_ = 0;
    int cursorRow_ = 0;
    int cursorColumn_ = 0;
    bool cursorVisible_ = true;
    CursorShape cursorShape_ = CursorShape::block;
    bool altScreen_ = false;
    bool reverseVideo_ = false;
    int mouse_ = 0;
    QString title_;
    uint64_t generation_ = 0;
    std::function<void(const char*, size_t)> output_;
    TerminalStreamModes modes_;
    bool bulkScrolling_ = true;
    uint64_t pushes_ = 0; // lines the emulator has pushed off its top
    uint64_t bulkLines_ = 0;
};

} // namespace mirel::app
