#include "Preview/MarkdownPage.h"

#include <algorithm>

#include <QRegularExpression>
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
    CodeBlockHighlighter::forEachToken(code, CodeLanguages::normalize(language),
                                       [&kinds](qsizetype, qsizetype length, CodeTokenKind kind) {
                                           kinds.insert(kinds.end(), static_cast<size_t>(length), kind);
                                       });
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

// Where a cut would part a span: inside[p] is set when the characters on
// both sides of p are styled (one run, or runs nested in one another's
// marks), or lie in one literal link "[text](target)" (links are shown as
// written, and read as one).
std::vector<bool> insideSpans(const QVector<InlineRun>& runs, const QString& shown) {
    std::vector<bool> inside(static_cast<size_t>(shown.size()) + 1, false);
    qsizetype at = 0;
    bool styledBefore = false;
    for (const InlineRun& run : runs) {
        const bool styled = run.style != InlineStyle::base;
        for (qsizetype i = 0; i < run.text.size(); ++i) {
            if (at + i > 0 && styled && (i > 0 || styledBefore)) {
                inside[static_cast<size_t>(at + i)] = true;
            }
        }
        styledBefore = styled && !run.text.isEmpty();
        at += run.text.size();
    }
    static const QRegularExpression link(QStringLiteral(R"(\[[^\[\]\n]{1,1000}\]\([^()\s]{1,2000}\))"));
    for (auto it = link.globalMatch(shown); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        for (qsizetype p = match.capturedStart(0) + 1; p < match.capturedEnd(0); ++p) {
            inside[static_cast<size_t>(p)] = true;
        }
    }
    return inside;
}

} // namespace

std::vector<MarkdownPage::TextPart> MarkdownPage::cutText(const QString& text, qsizetype size,
                                                          const std::vector<bool>& inside) {
    const auto partsASpan = [&inside](qsizetype at) {
        return at < static_cast<qsizetype>(inside.size()) && inside[at];
    };
    std::vector<TextPart> out;
    qsizetype at = 0;
    while (text.size() - at > size) {
        const qsizetype limit = safeCut(text, at + size);
        // Looked for in the last half only: a search back to the text's
        // start would make a long text without a place to cut cost its
        // length squared.
        const qsizetype half = at + size / 2;
        qsizetype cut = -1;
        qsizetype skip = 0;
        for (const bool whole : {true, false}) {
            // Before a line feed (dropped).
            for (qsizetype p = limit - 1; cut < 0 && p >= half; --p) {
                if (text[p] == QLatin1Char('\n') && !(whole && partsASpan(p))) {
                    cut = p;
                    skip = 1;
                }
            }
            // After a sentence's end: ". ", "! ", "? " or a full-width stop.
            for (qsizetype p = limit; cut < 0 && p > half; --p) {
                const QChar last = text[p - 1];
                const bool ends =
                    last == QChar(0x3002) || last == QChar(0xFF01) || last == QChar(0xFF1F) ||
                    (last == QLatin1Char(' ') && p - 2 >= at && QStringView(u".!?").contains(text[p - 2]));
                if (ends && !(whole && partsASpan(p))) {
                    cut = p;
                }
            }
            // After a space.
            for (qsizetype p = limit; cut < 0 && p > half; --p) {
                if (text[p - 1] == QLatin1Char(' ') && !(whole && partsASpan(p))) {
                    cut = p;
                }
            }
            if (cut >= 0) {
                break;
            }
        }
        if (cut < 0) {
            cut = limit;
        }
        out.push_back({at, cut - at});
        at = cut + skip;
    }
    out.push_back({at, text.size() - at});
    return out;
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
            // The marks are those of the whole block; the text as shown is cut.
            const QVector<InlineRun> runs = MarkdownInline::ascribed(block.text);
            QString shown;
            shown.reserve(block.text.size());
            for (const InlineRun& run : runs) {
                shown += run.text;
            }
            const std::vector<bool> inside = insideSpans(runs, shown);
            size_t run = 0;
            qsizetype runStart = 0;
            for (const TextPart& part : cutText(shown, kTextPerRow, inside)) {
                MarkdownPageRow row = partOf(block, index);
                row.block.text = shown.mid(part.from, part.length);
                // The runs over [from, from + length), the first and last cut to it.
                const qsizetype past = part.from + part.length;
                while (run < static_cast<size_t>(runs.size()) &&
                       runStart + runs[run].text.size() <= part.from) {
                    runStart += runs[run].text.size();
                    ++run;
                }
                qsizetype r = static_cast<qsizetype>(run);
                qsizetype start = runStart;
                while (r < runs.size() && start < past) {
                    const InlineRun& styled = runs[r];
                    const qsizetype from = std::max(start, part.from);
                    const qsizetype to = std::min(start + styled.text.size(), past);
                    if (to > from) {
                        row.inlineRuns.push_back({styled.text.mid(from - start, to - from), styled.style});
                    }
                    start += styled.text.size();
                    ++r;
                }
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
