#include "Terminal/TerminalScreen.h"

#include <algorithm>
#include <cstring>

#include <QList>
#include <QStringList>

namespace mirel::app {

namespace {

constexpr uint32_t continuationCell = 0xffffffffu;

uint16_t attrBits(bool bold, bool italic, int underline, bool blink, bool reverse, bool strike) {
    uint16_t a = 0;
    a |= bold ? TerminalCell::bold : 0;
    a |= italic ? TerminalCell::italic : 0;
    a |= underline == VTERM_UNDERLINE_SINGLE   ? TerminalCell::underline
         : underline == VTERM_UNDERLINE_DOUBLE ? TerminalCell::doubleUnderline
         : underline == VTERM_UNDERLINE_CURLY  ? TerminalCell::curlyUnderline
                                               : 0;
    a |= blink ? TerminalCell::blink : 0;
    a |= reverse ? TerminalCell::reverse : 0;
    a |= strike ? TerminalCell::strike : 0;
    return a;
}

TerminalColor convertColor(const VTermColor& c) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) {
        return {};
    }
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        return TerminalColor::fromIndex(c.indexed.idx);
    }
    return TerminalColor::fromRgb(static_cast<uint32_t>(c.rgb.red) << 16 |
                                  static_cast<uint32_t>(c.rgb.green) << 8 | c.rgb.blue);
}

void appendCodePoint(QString& out, char32_t c) {
    if (c == 0) {
        out.append(QLatin1Char(' '));
        return;
    }
    const char32_t one[1] = {c};
    out.append(QString::fromUcs4(one, 1));
}

void appendCell(QString& out, const TerminalCell& cell) {
    appendCodePoint(out, cell.ch);
    for (char32_t m : cell.combining) {
        if (m != 0) {
            appendCodePoint(out, m);
        }
    }
}

void trimTrailingSpaces(QString& s) {
    qsizetype end = s.size();
    while (end > 0 && s[end - 1] == QLatin1Char(' ')) {
        --end;
    }
    s.truncate(end);
}

bool isDroppedInPaste(char32_t c) {
    if (c == U'\t' || c == U'\r' || c == U'\n') {
        return false;
    }
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f);
}

} // namespace

TerminalScreen::TerminalScreen(int rows, int columns, int scrollbackLimit)
    : rows_(std::max(1, rows)), columns_(std::max(1, columns)), scrollback_(scrollbackLimit) {
    vt_ = vterm_new(rows_, columns_);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &TerminalScreen::onOutput, this);
    state_ = vterm_obtain_state(vt_);
    screen_ = vterm_obtain_screen(vt_);
    static const VTermScreenCallbacks callbacks = {
        &TerminalScreen::onDamage,   &TerminalScreen::onMoveRect, &TerminalScreen::onMoveCursor,
        &TerminalScreen::onTermProp, &TerminalScreen::onBell,     &TerminalScreen::onResize,
        &TerminalScreen::onPushLine, &TerminalScreen::onPopLine,
    };
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_enable_altscreen(screen_, 1);
    // Scrolls arrive as one move instead of a damage report per cell.
    vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCROLL);
    vterm_screen_reset(screen_, 1);
}

TerminalScreen::~TerminalScreen() {
    vterm_free(vt_);
}

void TerminalScreen::setOutputHandler(std::function<void(const char*, size_t)> handler) {
    output_ = std::move(handler);
}

void TerminalScreen::feed(const char* bytes, size_t length) {
    size_t at = 0;
    Run run;
    while (bulkScrolling_ && at < length && findRun(bytes, at, length, run)) {
        // Everything up to the run's "\r\n", whose "\n" goes alone: when it
        // pushes the top row off the screen, it scrolled the whole screen.
        parse(bytes + at, run.start - 1 - at);
        // Until the cursor reaches the bottom (a screen just cleared) lines
        // go one by one; within a run nothing else changes, so after a
        // screenful the state either allows the bulk or never will.
        size_t taken = 0;
        for (; taken < run.lineStarts.size() && static_cast<int>(taken) <= rows_; ++taken) {
            const size_t lineStart = run.lineStarts[taken];
            const uint64_t before = pushes_;
            parse(bytes + lineStart - 1, 1);
            if (pushes_ == before + 1 && run.lineStarts.size() - taken >= static_cast<size_t>(rows_) &&
                bulkReady(run)) {
                break;
            }
            const size_t next = taken + 1 < run.lineStarts.size() ? run.lineStarts[taken + 1] : run.end;
            parse(bytes + lineStart, next - 1 - lineStart);
        }
        if (taken < run.lineStarts.size() && static_cast<int>(taken) <= rows_) {
            run.lineStarts.erase(run.lineStarts.begin(),
                                 run.lineStarts.begin() + static_cast<std::ptrdiff_t>(taken));
            run.start = run.lineStarts.front();
            takeInBulk(bytes, run);
        } else if (taken < run.lineStarts.size()) {
            parse(bytes + run.lineStarts[taken] - 1, run.end - run.lineStarts[taken] + 1);
        } else {
            parse(bytes + run.end - 1, 1);
        }
        at = run.end;
    }
    parse(bytes + at, length - at);
    vterm_screen_flush_damage(screen_);
    ++generation_;
}

void TerminalScreen::parse(const char* bytes, size_t length) {
    modes_.scan(bytes, length);
    // The emulator keeps a decoded copy of each write on its stack; small
    // writes keep that small.
    constexpr size_t slice = 4096;
    for (size_t off = 0; off < length; off += slice) {
        vterm_input_write(vt_, bytes + off, std::min(slice, length - off));
    }
}

// A run: at least three screenfuls of lines right after a "\r\n", each of
// printable ASCII and tabs that fits the width, ended by "\r\n".
bool TerminalScreen::findRun(const char* bytes, size_t from, size_t length, Run& run) const {
    const size_t wanted = static_cast<size_t>(std::max(3 * rows_, rows_ + 2));
    size_t p = from;
    while (p < length) {
        const auto* nl = static_cast<const char*>(std::memchr(bytes + p, '\n', length - p));
        if (!nl) {
            return false;
        }
        const size_t lineFeed = static_cast<size_t>(nl - bytes);
        if (lineFeed <= from || bytes[lineFeed - 1] != '\r') {
            p = lineFeed + 1;
            continue;
        }
        run.start = lineFeed + 1;
        run.lineStarts.clear();
        run.hasTabs = false;
        size_t q = run.start;
        for (;;) {
            int col = 0;
            size_t i = q;
            bool plain = true;
            for (; i < length && bytes[i] != '\r'; ++i) {
                const char c = bytes[i];
                if (c == '\t' && col < columns_) {
                    col = std::min((col / 8 + 1) * 8, columns_ - 1);
                    run.hasTabs = true;
                } else if (c >= 0x20 && c < 0x7f && col < columns_) {
                    ++col;
                } else {
                    plain = false;
                    break;
                }
            }
            if (!plain || i + 1 >= length || bytes[i + 1] != '\n') {
                break;
            }
            run.lineStarts.push_back(q);
            q = i + 2;
        }
        if (run.lineStarts.size() >= wanted) {
            run.end = q;
            return true;
        }
        p = std::max(q, run.start);
    }
    return false;
}

namespace {

struct Pen {
    VTermColor fg;
    VTermColor bg;
    uint16_t attrs = 0;
    int font = 0;
};

Pen currentPen(const VTermState* state) {
    Pen pen;
    auto get = [&](VTermAttr attr) {
        VTermValue value;
        vterm_state_get_penattr(state, attr, &value);
        return value;
    };
    pen.fg = get(VTERM_ATTR_FOREGROUND).color;
    pen.bg = get(VTERM_ATTR_BACKGROUND).color;
    pen.attrs = attrBits(get(VTERM_ATTR_BOLD).boolean, get(VTERM_ATTR_ITALIC).boolean,
                         get(VTERM_ATTR_UNDERLINE).number, get(VTERM_ATTR_BLINK).boolean,
                         get(VTERM_ATTR_REVERSE).boolean, get(VTERM_ATTR_STRIKE).boolean);
    pen.font = get(VTERM_ATTR_FONT).number;
    return pen;
}

// What scrolling leaves of a line's end, and so what the scrollback keeps.
bool isTrailingBlank(const TerminalCell& c) {
    return (c.ch == 0 || c.ch == U' ') && c.width != 0 && c.bg.kind() == TerminalColor::defaultColor &&
           (c.attrs & (TerminalCell::reverse | TerminalCell::underline | TerminalCell::doubleUnderline |
                       TerminalCell::curlyUnderline | TerminalCell::strike)) == 0;
}

} // namespace

// The state in which every line of a run lands exactly as the emulator would
// draw it: cursor at the start of the bottom row, that row as a line feed
// leaves it (empty cells in the whole pen), plain ASCII, default tab stops
// when the run has tabs, no alternative font.
bool TerminalScreen::bulkReady(const Run& run) const {
    if (altScreen_ || !modes_.asciiIsPlain() || (run.hasTabs && !modes_.defaultTabStops())) {
        return false;
    }
    VTermPos pos;
    vterm_state_get_cursorpos(state_, &pos);
    if (pos.row != rows_ - 1 || pos.col != 0) {
        return false;
    }
    const VTermLineInfo* info = vterm_state_get_lineinfo(state_, rows_ - 1);
    if (!info || info->doublewidth || info->doubleheight) {
        return false;
    }
    const Pen pen = currentPen(state_);
    if (pen.font != 0) {
        return false;
    }
    VTermScreenCell cell;
    for (int col = 0; col < columns_; ++col) {
        if (!vterm_screen_get_cell(screen_, VTermPos{rows_ - 1, col}, &cell)) {
            return false;
        }
        const VTermScreenCellAttrs& a = cell.attrs;
        if (cell.chars[0] != 0 || !vterm_color_is_equal(&cell.fg, &pen.fg) ||
            !vterm_color_is_equal(&cell.bg, &pen.bg) ||
            attrBits(a.bold, a.italic, a.underline, a.blink, a.reverse, a.strike) != pen.attrs || a.font ||
            a.dwl || a.dhl) {
            return false;
        }
    }
    return true;
}

void TerminalScreen::takeInBulk(const char* bytes, const Run& run) {
    const int lines = static_cast<int>(run.lineStarts.size());
    // 1. The screen's rows above the cursor scroll off first, in one scroll
    // (the emulator pushes them as it would one line feed at a time), and the
    // blank bottom row moves to the top, where the last screenful starts.
    if (rows_ > 1) {
        emulate("\x1b[" + std::to_string(rows_ - 1) + "S");
    }
    // 2. The lines that only pass through the screen, drawn as the emulator
    // would: each row cleared in the pen by its line feed, characters in the
    // pen, tabs moving over it.
    const Pen pen = currentPen(state_);
    TerminalCell erased;
    erased.fg = convertColor(pen.fg);
    erased.bg = convertColor(pen.bg);
    erased.attrs = pen.attrs;
    const int direct = lines - rows_ + 1;
    // Cleared cells at a row's end are not kept when they look blank; when
    // they do not, every row is kept whole.
    const bool clearedIsBlank = isTrailingBlank(erased);
    auto nextTabStop = [this](int col) { return std::min((col / 8 + 1) * 8, columns_ - 1); };
    // Of more lines than the scrollback holds only its last `limit` stay:
    // the ones before are counted as dropped without going in (a flood of
    // short lines passes thousands of them for each one kept). Whatever the
    // scrollback held before goes as it would have.
    const int limit = scrollback_.limit();
    int first = 0;
    if (limit > 0 && direct > limit) {
        first = direct - limit;
        dropped_ += static_cast<uint64_t>(first);
        ++generation_;
    }
    for (int j = first; j < direct; ++j) {
        const size_t start = run.lineStarts[static_cast<size_t>(j)];
        const char* text = bytes + start;
        const auto* end = static_cast<const char*>(std::memchr(text, '\r', run.end - start));
        const char* chars = text;
        size_t count = static_cast<size_t>(end - text);
        if (run.hasTabs && std::memchr(text, '\t', count)) {
            // A tab moves over cells without writing them.
            charsScratch_.clear();
            for (const char* c = text; c != end; ++c) {
                if (*c == '\t') {
                    charsScratch_.resize(
                        static_cast<size_t>(nextTabStop(static_cast<int>(charsScratch_.size()))), '\0');
                } else {
                    charsScratch_.push_back(*c);
                }
            }
            chars = charsScratch_.data();
            count = charsScratch_.size();
        }
        if (!clearedIsBlank) {
            if (chars != charsScratch_.data()) {
                charsScratch_.assign(chars, count);
            }
            charsScratch_.resize(static_cast<size_t>(columns_), '\0');
            chars = charsScratch_.data();
            count = charsScratch_.size();
        } else {
            while (count > 0 && (chars[count - 1] == '\0' || chars[count - 1] == ' ')) {
                --count;
            }
        }
        pushedScrollback(scrollback_.pushChars(chars, count, erased));
    }
    bulkLines_ += static_cast<uint64_t>(direct);
    // 3. The last screenful through the emulator, from the top row down: it
    // lands as it would have scrolled in, without scrolling.
    emulate("\x1b[H");
    const size_t tail = direct < lines ? run.lineStarts[static_cast<size_t>(direct)] : run.end;
    parse(bytes + tail, run.end - tail);
}

void TerminalScreen::emulate(const std::string& sequence) {
    vterm_input_write(vt_, sequence.data(), sequence.size());
}

void TerminalScreen::pushedScrollback(bool droppedOldest) {
    if (droppedOldest) {
        ++dropped_;
    } else if (scrollOffset_ > 0) {
        ++scrollOffset_; // a scrolled-back view stays on the same lines
    }
    ++generation_;
}

void TerminalScreen::feedText(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    feed(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void TerminalScreen::resize(int rows, int columns) {
    rows = std::max(1, rows);
    columns = std::max(1, columns);
    if (rows == rows_ && columns == columns_) {
        return;
    }
    vterm_set_size(vt_, rows, columns);
    vterm_screen_flush_damage(screen_);
    rows_ = rows;
    columns_ = columns;
    setScrollOffset(scrollOffset_);
    ++generation_;
}

void TerminalScreen::key(VTermKey key, VTermModifier modifiers) {
    vterm_keyboard_key(vt_, key, modifiers);
}

void TerminalScreen::character(char32_t c, VTermModifier modifiers) {
    vterm_keyboard_unichar(vt_, static_cast<uint32_t>(c), modifiers);
}

void TerminalScreen::type(const QByteArray& bytes) {
    if (output_ && !bytes.isEmpty()) {
        output_(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
}

void TerminalScreen::paste(const QString& text) {
    QString clean;
    clean.reserve(text.size());
    const QList<uint> codes = text.toUcs4();
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const char32_t c = codes[i];
        if (c == U'\r' && i + 1 < codes.size() && codes[i + 1] == U'\n') {
            continue; // "\r\n" becomes one "\r"
        }
        if (isDroppedInPaste(c)) {
            continue;
        }
        appendCodePoint(clean, c == U'\n' ? U'\r' : c);
    }
    if (clean.isEmpty()) {
        return;
    }
    vterm_keyboard_start_paste(vt_);
    type(clean.toUtf8());
    vterm_keyboard_end_paste(vt_);
}

void TerminalScreen::setFocused(bool focused) {
    if (focused) {
        vterm_state_focus_in(state_);
    } else {
        vterm_state_focus_out(state_);
    }
    ++generation_;
}

TerminalCell TerminalScreen::convert(const VTermScreenCell& cell) const {
    TerminalCell out;
    if (cell.chars[0] == continuationCell) {
        out.width = 0;
    } else {
        out.ch = cell.chars[0];
        if (cell.chars[0] != 0 && cell.chars[1] != 0) {
            out.combining[0] = cell.chars[1];
            if (cell.chars[2] != 0) {
                out.combining[1] = cell.chars[2];
            }
        }
        out.width = static_cast<uint8_t>(std::clamp<int>(cell.width, 1, 2));
    }
    out.fg = convertColor(cell.fg);
    out.bg = convertColor(cell.bg);
    out.attrs = attrBits(cell.attrs.bold, cell.attrs.italic, cell.attrs.underline, cell.attrs.blink,
                         cell.attrs.reverse, cell.attrs.strike);
    return out;
}

VTermScreenCell TerminalScreen::toVTerm(const TerminalCell& cell) const {
    VTermScreenCell out{};
    VTermColor defaultFg;
    VTermColor defaultBg;
    vterm_state_get_default_colors(state_, &defaultFg, &defaultBg);
    auto color = [](TerminalColor c, const VTermColor& fallback) {
        VTermColor v = fallback;
        if (c.kind() == TerminalColor::indexed) {
            vterm_color_indexed(&v, static_cast<uint8_t>(c.value()));
        } else if (c.kind() == TerminalColor::rgb) {
            vterm_color_rgb(&v, static_cast<uint8_t>(c.value() >> 16), static_cast<uint8_t>(c.value() >> 8),
                            static_cast<uint8_t>(c.value()));
        }
        return v;
    };
    if (cell.width == 0) {
        out.chars[0] = continuationCell;
        out.width = 1;
    } else {
        out.chars[0] = cell.ch;
        out.chars[1] = cell.combining[0];
        out.chars[2] = cell.combining[1];
        out.width = static_cast<char>(cell.width);
    }
    out.fg = color(cell.fg, defaultFg);
    out.bg = color(cell.bg, defaultBg);
    out.attrs.bold = (cell.attrs & TerminalCell::bold) != 0;
    out.attrs.italic = (cell.attrs & TerminalCell::italic) != 0;
    out.attrs.underline = (cell.attrs & TerminalCell::underline)         ? VTERM_UNDERLINE_SINGLE
                          : (cell.attrs & TerminalCell::doubleUnderline) ? VTERM_UNDERLINE_DOUBLE
                          : (cell.attrs & TerminalCell::curlyUnderline)  ? VTERM_UNDERLINE_CURLY
                                                                         : VTERM_UNDERLINE_OFF;
    out.attrs.blink = (cell.attrs & TerminalCell::blink) != 0;
    out.attrs.reverse = (cell.attrs & TerminalCell::reverse) != 0;
    out.attrs.strike = (cell.attrs & TerminalCell::strike) != 0;
    return out;
}

bool TerminalScreen::line(int absoluteIndex, TerminalLine& out) const {
    out.clear();
    if (absoluteIndex < 0 || absoluteIndex >= lineCount()) {
        return false;
    }
    out.reserve(static_cast<size_t>(columns_));
    if (absoluteIndex < scrollbackSize()) {
        scrollback_.read(static_cast<size_t>(absoluteIndex), out);
        if (out.size() > static_cast<size_t>(columns_)) {
            out.resize(static_cast<size_t>(columns_));
        }
        // A wide character cut by a narrower screen leaves no stray half.
        if (!out.empty() && out.back().width == 2) {
            out.back() = TerminalCell{};
        }
        out.resize(static_cast<size_t>(columns_));
        return true;
    }
    screenRow(absoluteIndex - scrollbackSize(), out);
    return true;
}

void TerminalScreen::screenRow(int row, TerminalLine& out) const {
    out.clear();
    VTermScreenCell cell;
    for (int col = 0; col < columns_; ++col) {
        if (vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell)) {
            out.push_back(convert(cell));
        } else {
            out.emplace_back();
        }
    }
}

std::optional<QString> TerminalScreen::lineText(int absoluteIndex, int cellColumn, int* utf16Column) const {
    TerminalLine cells;
    if (!line(absoluteIndex, cells)) {
        return std::nullopt;
    }
    QString out;
    int found = -1;
    for (int col = 0; col < static_cast<int>(cells.size()); ++col) {
        const TerminalCell& cell = cells[static_cast<size_t>(col)];
        if (cell.width == 0) {
            if (col == cellColumn && found < 0) {
                found = std::max(0, static_cast<int>(out.size()) - 1);
            }
            continue;
        }
        if (col == cellColumn) {
            found = static_cast<int>(out.size());
        }
        appendCell(out, cell);
    }
    trimTrailingSpaces(out);
    if (utf16Column) {
        *utf16Column = found < 0 ? static_cast<int>(out.size()) : found;
    }
    return out;
}

QString TerminalScreen::text(int line0, int col0, int line1, int col1) const {
    if (line1 < line0 || (line1 == line0 && col1 < col0)) {
        std::swap(line0, line1);
        std::swap(col0, col1);
    }
    line0 = std::max(0, line0);
    line1 = std::min(lineCount() - 1, line1);
    QString out;
    TerminalLine cells;
    for (int l = line0; l <= line1; ++l) {
        if (!line(l, cells)) {
            continue;
        }
        const int from = l == line0 ? std::clamp(col0, 0, columns_ - 1) : 0;
        const int to = l == line1 ? std::clamp(col1, 0, columns_ - 1) : columns_ - 1;
        QString part;
        for (int c = from; c <= to; ++c) {
            if (cells[static_cast<size_t>(c)].width != 0) {
                appendCell(part, cells[static_cast<size_t>(c)]);
            }
        }
        trimTrailingSpaces(part);
        out += part;
        // A line filled to its last column most likely ran on into the next.
        const TerminalCell& last = cells.back();
        const bool ranOn = last.width == 0 || (last.ch != 0 && last.ch != U' ');
        if (l != line1 && !ranOn) {
            out += QLatin1Char('\n');
        }
    }
    return out;
}

QString TerminalScreen::screenText() const {
    QStringList lines;
    for (int r = 0; r < rows_; ++r) {
        lines << lineText(scrollbackSize() + r).value_or(QString());
    }
    return lines.join(QLatin1Char('\n'));
}

void TerminalScreen::setScrollOffset(int lines) {
    const int clamped = altScreen_ ? 0 : std::clamp(lines, 0, scrollbackSize());
    if (clamped != scrollOffset_) {
        scrollOffset_ = clamped;
        ++generation_;
    }
}

int TerminalScreen::onDamage(VTermRect, void* user) {
    ++static_cast<TerminalScreen*>(user)->generation_;
    return 1;
}

int TerminalScreen::onMoveRect(VTermRect, VTermRect, void* user) {
    ++static_cast<TerminalScreen*>(user)->generation_;
    return 1;
}

int TerminalScreen::onMoveCursor(VTermPos pos, VTermPos, int visible, void* user) {
    auto* self = static_cast<TerminalScreen*>(user);
    self->cursorRow_ = pos.row;
    self->cursorColumn_ = pos.col;
    self->cursorVisible_ = visible != 0;
    ++self->generation_;
    return 1;
}

int TerminalScreen::onTermProp(VTermProp prop, VTermValue* val, void* user) {
    auto* self = static_cast<TerminalScreen*>(user);
    switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
        self->cursorVisible_ = val->boolean != 0;
        break;
    case VTERM_PROP_ALTSCREEN:
        self->altScreen_ = val->boolean != 0;
        self->scrollOffset_ = 0;
        break;
    case VTERM_PROP_TITLE:
        self->title_ = val->string ? QString::fromUtf8(val->string) : QString();
        break;
    case VTERM_PROP_REVERSE:
        self->reverseVideo_ = val->boolean != 0;
        break;
    case VTERM_PROP_CURSORSHAPE:
        self->cursorShape_ = val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? CursorShape::underline
                             : val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::bar
                                                                              : CursorShape::block;
        break;
    case VTERM_PROP_MOUSE:
        self->mouse_ = val->number;
        break;
    default:
        return 0;
    }
    ++self->generation_;
    return 1;
}

int TerminalScreen::onBell(void*) {
    return 1;
}

int TerminalScreen::onResize(int rows, int cols, void* user) {
    auto* self = static_cast<TerminalScreen*>(user);
    self->rows_ = rows;
    self->columns_ = cols;
    return 1;
}

int TerminalScreen::onPushLine(int cols, const VTermScreenCell* cells, void* user) {
    auto* self = static_cast<TerminalScreen*>(user);
    ++self->pushes_;
    if (self->scrollback_.limit() == 0) {
        return 1;
    }
    int used = cols;
    while (used > 0) {
        const VTermScreenCell& c = cells[used - 1];
        if ((c.chars[0] == 0 || c.chars[0] == U' ') && VTERM_COLOR_IS_DEFAULT_BG(&c.bg) && !c.attrs.reverse &&
            !c.attrs.underline && !c.attrs.strike) {
            --used;
        } else {
            break;
        }
    }
    TerminalLine& line = self->scratch_;
    line.clear();
    for (int i = 0; i < used; ++i) {
        line.push_back(self->convert(cells[i]));
    }
    self->pushedScrollback(self->scrollback_.push(line.data(), line.size()));
    return 1;
}

int TerminalScreen::onPopLine(int cols, VTermScreenCell* cells, void* user) {
    auto* self = static_cast<TerminalScreen*>(user);
    TerminalLine& line = self->scratch_;
    if (!self->scrollback_.popBack(line)) {
        return 0;
    }
    const VTermScreenCell blank = self->toVTerm(TerminalCell{});
    for (int i = 0; i < cols; ++i) {
        cells[i] = i < static_cast<int>(line.size()) ? self->toVTerm(line[static_cast<size_t>(i)]) : blank;
    }
    self->scrollOffset_ = std::min(self->scrollOffset_, self->scrollbackSize());
    ++self->generation_;
    return 1;
}

void TerminalScreen::onOutput(const char* s, size_t len, void* user) {
    auto* self = static_cast<TerminalScreen*>(user);
    if (self->output_) {
        self->output_(s, len);
    }
}

} // namespace mirel::app
