#include "Terminal/TerminalScrollback.h"

#include <algorithm>

namespace mirel::app {

namespace {

// UTF-8, with the original five- and six-byte forms for code points above
// U+10FFFF, so that whatever the emulator decoded comes back unchanged.
void appendUtf8(std::string& out, char32_t c) {
    if (c > 0x7fffffff) {
        c = 0xfffd;
    }
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        return;
    }
    char buffer[6];
    int length = c < 0x800 ? 2 : c < 0x10000 ? 3 : c < 0x200000 ? 4 : c < 0x4000000 ? 5 : 6;
    for (int i = length - 1; i > 0; --i) {
        buffer[i] = static_cast<char>(0x80 | (c & 0x3f));
        c >>= 6;
    }
    static constexpr unsigned char lead[7] = {0, 0, 0xc0, 0xe0, 0xf0, 0xf8, 0xfc};
    buffer[0] = static_cast<char>(lead[length] | c);
    out.append(buffer, static_cast<size_t>(length));
}

// Reads one code point of what appendUtf8 wrote.
char32_t nextUtf8(const char*& p) {
    const auto b = static_cast<unsigned char>(*p++);
    if (b < 0x80) {
        return b;
    }
    const int length = b >= 0xfc ? 6 : b >= 0xf8 ? 5 : b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : 2;
    char32_t c = b & (0x7f >> length);
    for (int i = 1; i < length; ++i) {
        c = c << 6 | (static_cast<unsigned char>(*p++) & 0x3f);
    }
    return c;
}

constexpr size_t prefetchDistance = 4;

bool samePen(const TerminalCell& a, const TerminalCell& b) {
    return a.fg == b.fg && a.bg == b.bg && a.attrs == b.attrs;
}

} // namespace

TerminalScrollback::TerminalScrollback(int limit) : limit_(std::max(0, limit)) {}

TerminalScrollback::Line& TerminalScrollback::takeSlot(bool& dropped) {
    dropped = count_ == static_cast<size_t>(limit_);
    Line* slot = nullptr;
    if (dropped) {
        slot = &lines_[head_];
        head_ = (head_ + 1) % lines_.size();
        // Once the ring turns, every push refills the next slots in turn;
        // their buffers lie anywhere on the heap, so they are fetched a few
        // pushes ahead rather than waited for (a flood pushes a line every
        // few hundred nanoseconds).
        const Line& ahead = lines_[(head_ + prefetchDistance) % lines_.size()];
        __builtin_prefetch(ahead.text.data(), 1);
        __builtin_prefetch(ahead.text.data() + 64, 1);
        __builtin_prefetch(ahead.runs.data(), 1);
    } else if (count_ < lines_.size()) {
        slot = &lines_[(head_ + count_) % lines_.size()];
        ++count_;
    } else {
        // Below the limit the ring has not turned yet: it starts at 0.
        slot = &lines_.emplace_back();
        ++count_;
    }
    slot->text.clear();
    slot->shape.clear();
    slot->runs.clear();
    return *slot;
}

bool TerminalScrollback::push(const TerminalCell* cells, size_t count) {
    if (limit_ == 0) {
        return false;
    }
    bool dropped = false;
    Line& line = takeSlot(dropped);
    const bool simple = std::all_of(cells, cells + count, [](const TerminalCell& c) {
        return c.width == 1 && c.combining[0] == 0 && c.combining[1] == 0;
    });
    if (!simple) {
        line.shape.reserve(count);
    }
    for (size_t i = 0; i < count; ++i) {
        const TerminalCell& c = cells[i];
        if (simple) {
            appendUtf8(line.text, c.ch);
        } else {
            const char32_t points[3] = {c.ch, c.combining[0], c.combining[1]};
            int n = 3;
            while (n > 0 && points[n - 1] == 0) {
                --n;
            }
            for (int k = 0; k < n; ++k) {
                appendUtf8(line.text, points[k]);
            }
            line.shape.push_back(static_cast<char>((c.width & 3) | n << 2));
        }
        if (line.runs.empty() || !samePen(cells[i - 1], c)) {
            line.runs.push_back({c.fg.bits, c.bg.bits, c.attrs, 0});
        }
        line.runs.back().end = static_cast<uint32_t>(i + 1);
    }
    return dropped;
}

bool TerminalScrollback::pushChars(const char* chars, size_t count, const TerminalCell& pen) {
    if (limit_ == 0) {
        return false;
    }
    bool dropped = false;
    Line& line = takeSlot(dropped);
    line.text.assign(chars, count);
    if (count > 0) {
        line.runs.push_back({pen.fg.bits, pen.bg.bits, pen.attrs, static_cast<uint32_t>(count)});
    }
    return dropped;
}

void TerminalScrollback::read(size_t index, TerminalLine& out) const {
    const Line& line = at(index);
    const char* p = line.text.data();
    const size_t cells = line.runs.empty() ? 0 : line.runs.back().end;
    out.reserve(out.size() + cells);
    size_t cell = 0;
    for (const Run& run : line.runs) {
        TerminalCell c;
        c.fg.bits = run.fg;
        c.bg.bits = run.bg;
        c.attrs = run.attrs;
        for (; cell < run.end; ++cell) {
            if (line.shape.empty()) {
                c.ch = nextUtf8(p);
            } else {
                const auto shape = static_cast<unsigned char>(line.shape[cell]);
                const int n = shape >> 2;
                char32_t points[3] = {0, 0, 0};
                for (int k = 0; k < n; ++k) {
                    points[k] = nextUtf8(p);
                }
                c.ch = points[0];
                c.combining[0] = points[1];
                c.combining[1] = points[2];
                c.width = static_cast<uint8_t>(shape & 3);
            }
            out.push_back(c);
        }
    }
}

bool TerminalScrollback::popBack(TerminalLine& out) {
    out.clear();
    if (count_ == 0) {
        return false;
    }
    read(count_ - 1, out);
    --count_;
    return true;
}

} // namespace mirel::app
