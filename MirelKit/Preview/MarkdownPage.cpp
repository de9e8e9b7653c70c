#include "Preview/MarkdownPage.h"

#include <algorithm>

#include <QStringList>

namespace mirel {

namespace {

// The place to cut `text` at or before `limit` without parting a surrogate pair.
qsizetype safeCut(const QString& text, qsizetype limit) {
    if (limit > 0 && limit < text.size() && text[limit - 1].isHighSurrogate() &&
        text[limit].isLowSurrogate()) {
        return limit - 1;
    }
    return limit;
}

MarkdownPageRow partOf(const MarkdownBlock& block, int blockIndex) {
    MarkdownPageRow row;
    row.block.kind = block.kind;
    row.block.level = block.level;
    row.block.language = block.language;
    row.block.ordered = block.ordered;
    row.blockIndex = blockIndex;
    return row;
}

// Marks the parts of one block as its beginning, middle and end.
void linkParts(std::vector<MarkdownPageRow>& rows, size_t first) {
    for (size_t i = first; i < rows.size(); ++i) {
        rows[i].continued = i > first;
        rows[i].continues = i + 1 < rows.size();
    }
}

// A code block's lines, each longer than the limit cut into lines of it.
QStringList codeLines(const QString& code) {
    QStringList out;
    for (const QString& line : code.split(QLatin1Char('\n'))) {
        if (line.size() <= MarkdownPage::kCodeColumnsPerLine) {
            out << line;
            continue;
        }
        qsizetype at = 0;
        while (at < line.size()) {
            const qsizetype end = line.size() - at <= MarkdownPage::kCodeColumnsPerLine
                                      ? line.size()
                                      : safeCut(line, at + MarkdownPage::kCodeColumnsPerLine);
            out << line.mid(at, end - at);
            at = end;
        }
    }
    return out;
}

} // namespace

std::vector<MarkdownPage::TextPart> MarkdownPage::cutText(const QString& text, qsizetype size) {
    std::vector<TextPart> parts;
    qsizetype at = 0;
    while (text.size() - at > size) {
        const qsizetype limit = safeCut(text, at + size);
        // A line break in the last half of the part ends it; else the last
        // space; else the part is cut where it is full.
        // (Looked for in the last half only: a search back to the text's
        // start would make a long text without either cost its length
        // squared.)
        const qsizetype half = at + size / 2;
        const QStringView window = QStringView(text).mid(half, limit - half);
        qsizetype cut = limit;
        qsizetype skip = 0;
        if (const qsizetype feed = window.lastIndexOf(QLatin1Char('\n')); feed >= 0) {
            cut = half + feed;
            skip = 1;
        } else if (const qsizetype space = window.lastIndexOf(QLatin1Char(' ')); space >= 0) {
            cut = half + space + 1;
        }
        parts.push_back({at, cut - at});
        at = cut + skip;
    }
    parts.push_back({at, text.size() - at});
    return parts;
}

std::vector<MarkdownPageRow> MarkdownPage::rows(const std::vector<MarkdownBlock>& blocks) {
    std::vector<MarkdownPageRow> rows;
    rows.reserve(blocks.size());
    for (size_t b = 0; b < blocks.size(); ++b) {
        const MarkdownBlock& block = blocks[b];
        const int index = static_cast<int>(b);
        const size_t first = rows.size();
        switch (block.kind) {
        case MarkdownBlock::Kind::list:
        case MarkdownBlock::Kind::tasks: {
            const bool isList = block.kind == MarkdownBlock::Kind::list;
            const size_t count = isList ? block.items.size() : block.tasks.size();
            if (count <= kItemsPerRow) {
                break;
            }
            for (size_t from = 0; from < count; from += kItemsPerRow) {
                const size_t past = std::min(count, from + kItemsPerRow);
                MarkdownPageRow row = partOf(block, index);
                if (isList) {
                    row.block.items.assign(block.items.begin() + from, block.items.begin() + past);
                } else {
                    row.block.tasks.assign(block.tasks.begin() + from, block.tasks.begin() + past);
                }
                row.start = static_cast<int>(from);
                row.last = static_cast<int>(count);
                rows.push_back(std::move(row));
            }
            break;
        }
        case MarkdownBlock::Kind::code: {
            if (block.text.size() <= kCodeColumnsPerLine &&
                block.text.count(QLatin1Char('\n')) < kCodeLinesPerRow) {
                break;
            }
            const QStringList lines = codeLines(block.text);
            if (lines.size() <= kCodeLinesPerRow && lines.size() == block.text.count(QLatin1Char('\n')) + 1 &&
                block.text.size() <= kCodeCharsPerRow) {
                break; // neither many lines, nor many characters, nor a line too long
            }
            for (qsizetype from = 0; from < lines.size();) {
                // Up to so many lines, and so many characters, whichever comes first.
                qsizetype past = from;
                qsizetype size = 0;
                while (past < lines.size() && past - from < kCodeLinesPerRow &&
                       (past == from || size + lines[past].size() <= kCodeCharsPerRow)) {
                    size += lines[past].size() + 1;
                    ++past;
                }
                MarkdownPageRow row = partOf(block, index);
                row.block.text = lines.mid(from, past - from).join(QLatin1Char('\n'));
                row.wholeText = block.text;
                row.start = static_cast<int>(from);
                rows.push_back(std::move(row));
                from = past;
            }
            break;
        }
        case MarkdownBlock::Kind::table: {
            if (block.rows.size() <= kTableRowsPerRow) {
                break;
            }
            std::vector<QString> samples = block.headers;
            for (const auto& cells : block.rows) {
                if (cells.size() > samples.size()) {
                    samples.resize(cells.size());
                }
                for (size_t c = 0; c < cells.size(); ++c) {
                    if (cells[c].size() > samples[c].size()) {
                        samples[c] = cells[c];
                    }
                }
            }
            for (size_t from = 0; from < block.rows.size(); from += kTableRowsPerRow) {
                const size_t past = std::min(block.rows.size(), from + kTableRowsPerRow);
                MarkdownPageRow row = partOf(block, index);
                if (from == 0) {
                    row.block.headers = block.headers;
                }
                row.block.rows.assign(block.rows.begin() + from, block.rows.begin() + past);
                row.columnSamples = samples;
                row.start = static_cast<int>(from);
                rows.push_back(std::move(row));
            }
            break;
        }
        case MarkdownBlock::Kind::paragraph:
        case MarkdownBlock::Kind::blockquote: {
            if (block.text.size() <= kTextPerRow) {
                break;
            }
            for (const TextPart& part : cutText(block.text, kTextPerRow)) {
                MarkdownPageRow row = partOf(block, index);
                row.block.text = block.text.mid(part.from, part.length);
                row.start = static_cast<int>(part.from);
                rows.push_back(std::move(row));
            }
            break;
        }
        default:
            break;
        }
        if (rows.size() == first) {
            MarkdownPageRow row;
            row.block = block;
            row.blockIndex = index;
            rows.push_back(std::move(row));
        } else {
            linkParts(rows, first);
        }
    }
    return rows;
}

} // namespace mirel
