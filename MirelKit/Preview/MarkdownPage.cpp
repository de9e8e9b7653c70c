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

// One line of a code block as shown: where it stands in the block's text.
struct CodeLine {
    qsizetype from = 0;
    qsizetype length = 0;
};

// A code block's lines, each longer than the limit cut into lines of it.
std::vector<CodeLine> codeLines(const QString& code) {
    std::vector<CodeLine> out;
    qsizetype start = 0;
    while (true) {
        const qsizetype feed = code.indexOf(QLatin1Char('\n'), start);
        const qsizetype end = feed < 0 ? code.size() : feed;
        qsizetype at = start;
        do {
            const qsizetype past = end - at <= MarkdownPage::kCodeColumnsPerLine
                                       ? end
                                       : safeCut(code, at + MarkdownPage::kCodeColumnsPerLine);
            out.push_back({at, past - at});
            at = past;
        } while (at < end);
        if (feed < 0) {
            return out;
        }
        start = feed + 1;
    }
}

// The token kind of every UTF-16 unit of `code`, as the highlighter colours
// the whole block.
std::vector<CodeTokenKind> codeKinds(const QString& code, const QString& language) {
    std::vector<CodeTokenKind> kinds;
    kinds.reserve(static_cast<size_t>(code.size()));
    for (const CodeToken& token : CodeBlockHighlighter::tokenize(code, CodeLanguages::normalize(language))) {
        kinds.insert(kinds.end(), static_cast<size_t>(token.text.size()), token.kind);
    }
    return kinds;
}

// The kinds of a part's text: the block's own characters take theirs, a
// line feed put into a long line the kind of the character before it.
std::vector<MarkdownPageRow::CodeRun> codeRunsOf(const QString& code, const MarkdownPage::CodePart& part,
                                                 const std::vector<CodeTokenKind>& kinds) {
    std::vector<MarkdownPageRow::CodeRun> runs;
    const auto add = [&runs](CodeTokenKind kind) {
        if (!runs.empty() && runs.back().kind == kind) {
            ++runs.back().length;
        } else {
            runs.push_back({1, kind});
        }
    };
    CodeTokenKind last = CodeTokenKind::plain;
    qsizetype at = part.from; // the block's character the part's next one shows
    for (const QChar c : part.text) {
        if (c == QLatin1Char('\n') && code.at(at) != QLatin1Char('\n')) {
            add(last);
            continue;
        }
        last = kinds[static_cast<size_t>(at++)];
        add(last);
    }
    return runs;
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

std::vector<MarkdownPage::CodePart> MarkdownPage::codeParts(const QString& code) {
    if (code.size() <= kCodeColumnsPerLine && code.count(QLatin1Char('\n')) < kCodeLinesPerRow) {
        return {};
    }
    const std::vector<CodeLine> lines = codeLines(code);
    const auto lineCount = static_cast<qsizetype>(lines.size());
    if (lineCount <= kCodeLinesPerRow && lineCount == code.count(QLatin1Char('\n')) + 1 &&
        code.size() <= kCodeCharsPerRow) {
        return {}; // neither many lines, nor many characters, nor a line too long
    }
    std::vector<CodePart> parts;
    for (qsizetype from = 0; from < lineCount;) {
        // Up to so many lines, and so many characters, whichever comes first.
        qsizetype past = from;
        qsizetype size = 0;
        while (past < lineCount && past - from < kCodeLinesPerRow &&
               (past == from || size + lines[size_t(past)].length <= kCodeCharsPerRow)) {
            size += lines[size_t(past)].length + 1;
            ++past;
        }
        CodePart part;
        part.from = lines[size_t(from)].from;
        part.length = lines[size_t(past - 1)].from + lines[size_t(past - 1)].length - part.from;
        part.start = static_cast<int>(from);
        part.text.reserve(size);
        for (qsizetype i = from; i < past; ++i) {
            if (i > from) {
                part.text += QLatin1Char('\n');
            }
            part.text += QStringView(code).mid(lines[size_t(i)].from, lines[size_t(i)].length);
        }
        parts.push_back(std::move(part));
        from = past;
    }
    return parts;
}

std::vector<std::vector<MarkdownPageRow::CodeRun>>
MarkdownPage::codeRuns(const QString& code, const QString& language, const std::vector<CodePart>& parts) {
    const std::vector<CodeTokenKind> kinds = codeKinds(code, language);
    std::vector<std::vector<MarkdownPageRow::CodeRun>> out;
    out.reserve(parts.size());
    for (const CodePart& part : parts) {
        out.push_back(codeRunsOf(code, part, kinds));
    }
    return out;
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
            std::vector<CodePart> parts = codeParts(block.text);
            if (parts.empty()) {
                break;
            }
            std::vector<std::vector<MarkdownPageRow::CodeRun>> runs =
                codeRuns(block.text, block.language, parts);
            for (size_t k = 0; k < parts.size(); ++k) {
                MarkdownPageRow row = partOf(block, index);
                row.block.text = std::move(parts[k].text);
                row.wholeText = block.text;
                row.codeRuns = std::move(runs[k]);
                row.start = parts[k].start;
                rows.push_back(std::move(row));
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
