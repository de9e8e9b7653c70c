#include "Preview/MarkdownDocument.h"

#include <QStringList>

namespace mirel {

MarkdownBlock MarkdownBlock::heading(int level, QString text) {
    MarkdownBlock b;
    b.kind = Kind::heading;
    b.level = level;
    b.text = std::move(text);
    return b;
}
MarkdownBlock MarkdownBlock::paragraph(QString text) {
    MarkdownBlock b;
    b.kind = Kind::paragraph;
    b.text = std::move(text);
    return b;
}
MarkdownBlock MarkdownBlock::blockquote(QString text) {
    MarkdownBlock b;
    b.kind = Kind::blockquote;
    b.text = std::move(text);
    return b;
}
MarkdownBlock MarkdownBlock::table(std::vector<QString> headers, std::vector<std::vector<QString>> rows) {
    MarkdownBlock b;
    b.kind = Kind::table;
    b.headers = std::move(headers);
    b.rows = std::move(rows);
    return b;
}
MarkdownBlock MarkdownBlock::taskList(std::vector<MarkdownTaskItem> items) {
    MarkdownBlock b;
    b.kind = Kind::tasks;
    b.tasks = std::move(items);
    return b;
}
MarkdownBlock MarkdownBlock::list(bool ordered, std::vector<QString> items) {
    MarkdownBlock b;
    b.kind = Kind::list;
    b.ordered = ordered;
    b.items = std::move(items);
    return b;
}
MarkdownBlock MarkdownBlock::code(QString language, QString text) {
    MarkdownBlock b;
    b.kind = Kind::code;
    b.language = std::move(language);
    b.text = std::move(text);
    return b;
}
MarkdownBlock MarkdownBlock::mermaid(QString text) {
    MarkdownBlock b;
    b.kind = Kind::mermaid;
    b.text = std::move(text);
    return b;
}

namespace {

bool isSpaceOrTab(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString leftTrimmed(const QString& s) {
    qsizetype i = 0;
    while (i < s.size() && isSpaceOrTab(s[i])) {
        ++i;
    }
    return s.mid(i);
}

bool isBlankLine(const QString& s) {
    return s.trimmed().isEmpty();
}

// The fence that opens at this line ("```", "~~~~", ...), or empty.
QString fenceOf(const QString& line) {
    const QString t = leftTrimmed(line);
    if (t.size() < 3) {
        return {};
    }
    const QChar c = t[0];
    if (c != QLatin1Char('`') && c != QLatin1Char('~')) {
        return {};
    }
    qsizetype n = 0;
    while (n < t.size() && t[n] == c) {
        ++n;
    }
    return n >= 3 ? t.left(n) : QString();
}

// Heading level and text, or level 0.
std::pair<int, QString> headingOf(const QString& line) {
    const QString t = leftTrimmed(line);
    qsizetype n = 0;
    while (n < t.size() && t[n] == QLatin1Char('#')) {
        ++n;
    }
    if (n == 0 || n > 6) {
        return {0, {}};
    }
    if (n < t.size() && !isSpaceOrTab(t[n])) {
        return {0, {}};
    }
    return {static_cast<int>(n), t.mid(n).trimmed()};
}

bool isQuoteLine(const QString& line) {
    return leftTrimmed(line).startsWith(QLatin1Char('>'));
}

QString quoteContent(const QString& line) {
    QString t = leftTrimmed(line).mid(1);
    if (!t.isEmpty() && t[0] == QLatin1Char(' ')) {
        t.remove(0, 1);
    }
    return t;
}

bool isTaskLine(const QString& line) {
    const QString t = leftTrimmed(line);
    return t.size() >= 3 && (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('*')) &&
           t[1] == QLatin1Char(' ') && t[2] == QLatin1Char('[');
}

MarkdownTaskItem taskOf(const QString& line) {
    const QString rest = leftTrimmed(line).mid(2).trimmed();
    if (rest.startsWith(QLatin1String("[x]")) || rest.startsWith(QLatin1String("[X]"))) {
        return {true, rest.mid(3).trimmed()};
    }
    if (rest.startsWith(QLatin1String("[ ]"))) {
        return {false, rest.mid(3).trimmed()};
    }
    return {false, rest};
}

// Unordered bullet item text, or nullopt.
std::optional<QString> bulletOf(const QString& line) {
    const QString t = leftTrimmed(line);
    if (t.size() >= 2 && (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('*') || t[0] == QLatin1Char('+')) &&
        isSpaceOrTab(t[1])) {
        return t.mid(2).trimmed();
    }
    if (t.size() == 1 && (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('+'))) {
        return QString();
    }
    return std::nullopt;
}

std::optional<QString> orderedOf(const QString& line) {
    const QString t = leftTrimmed(line);
    qsizetype n = 0;
    while (n < t.size() && n < 9 && t[n].isDigit() && t[n].unicode() < 128) {
        ++n;
    }
    if (n == 0 || n >= t.size()) {
        return std::nullopt;
    }
    if (t[n] != QLatin1Char('.') && t[n] != QLatin1Char(')')) {
        return std::nullopt;
    }
    if (n + 1 < t.size() && !isSpaceOrTab(t[n + 1])) {
        return std::nullopt;
    }
    return t.mid(n + 1).trimmed();
}

std::vector<QString> tableCells(const QString& line) {
    QString t = line.trimmed();
    if (t.startsWith(QLatin1Char('|'))) {
        t.remove(0, 1);
    }
    if (t.endsWith(QLatin1Char('|'))) {
        t.chop(1);
    }
    std::vector<QString> cells;
    for (const QString& c : t.split(QLatin1Char('|'), Qt::KeepEmptyParts)) {
        cells.push_back(c.trimmed());
    }
    return cells;
}

bool isSeparatorLine(const QString& line) {
    if (!line.contains(QLatin1Char('|')) && !line.contains(QLatin1Char('-'))) {
        return false;
    }
    const auto cells = tableCells(line);
    if (cells.empty()) {
        return false;
    }
    for (QString c : cells) {
        c.remove(QLatin1Char(' '));
        if (!c.contains(QLatin1Char('-'))) {
            return false;
        }
        for (QChar ch : c) {
            if (ch != QLatin1Char('-') && ch != QLatin1Char(':')) {
                return false;
            }
        }
    }
    return true;
}

bool startsTable(const QStringList& lines, qsizetype i) {
    return lines[i].contains(QLatin1Char('|')) && i + 1 < lines.size() && isSeparatorLine(lines[i + 1]);
}

bool startsOtherBlock(const QStringList& lines, qsizetype i) {
    const QString& l = lines[i];
    return !fenceOf(l).isEmpty() || headingOf(l).first > 0 || isQuoteLine(l) || isTaskLine(l) ||
           bulletOf(l).has_value() || orderedOf(l).has_value() || startsTable(lines, i);
}

} // namespace

namespace {

// Scans `lines` into `blocks`; with `starts`, notes where each block starts,
// the lines counted from `firstLine` and the characters from `firstOffset`.
void scanLines(const QStringList& lines, std::vector<MarkdownBlock>& blocks, MarkdownDocument::Starts* starts,
               qsizetype firstLine, qsizetype firstOffset) {
    qsizetype i = 0;
    const qsizetype n = lines.size();
    qsizetype offset = firstOffset; // of line `offsetLine`
    qsizetype offsetLine = 0;
    while (i < n) {
        const QString& line = lines[i];
        if (isBlankLine(line)) {
            ++i;
            continue;
        }
        if (starts) {
            for (; offsetLine < i; ++offsetLine) {
                offset += lines[offsetLine].size() + 1;
            }
            starts->lines.push_back(firstLine + i);
            starts->offsets.push_back(offset);
        }
        if (const QString fence = fenceOf(line); !fence.isEmpty()) {
            const QString language = leftTrimmed(line).mid(fence.size()).trimmed();
            QStringList body;
            ++i;
            while (i < n && !leftTrimmed(lines[i]).startsWith(fence)) {
                body << lines[i];
                ++i;
            }
            if (i < n) {
                ++i; // the closing fence
            }
            if (language.toLower() == QLatin1String("mermaid")) {
                blocks.push_back(MarkdownBlock::mermaid(body.join(QLatin1Char('\n'))));
            } else {
                blocks.push_back(MarkdownBlock::code(language, body.join(QLatin1Char('\n'))));
            }
            continue;
        }
        if (auto [level, htext] = headingOf(line); level > 0) {
            blocks.push_back(MarkdownBlock::heading(level, htext));
            ++i;
            continue;
        }
        if (startsTable(lines, i)) {
            auto headers = tableCells(line);
            std::vector<std::vector<QString>> rows;
            i += 2;
            while (i < n && lines[i].contains(QLatin1Char('|')) && !isBlankLine(lines[i])) {
                rows.push_back(tableCells(lines[i]));
                ++i;
            }
            blocks.push_back(MarkdownBlock::table(std::move(headers), std::move(rows)));
            continue;
        }
        if (isQuoteLine(line)) {
            QStringList body;
            while (i < n && isQuoteLine(lines[i])) {
                body << quoteContent(lines[i]);
                ++i;
            }
            blocks.push_back(MarkdownBlock::blockquote(body.join(QLatin1Char('\n')).trimmed()));
            continue;
        }
        if (isTaskLine(line)) {
            std::vector<MarkdownTaskItem> items;
            while (i < n && isTaskLine(lines[i])) {
                items.push_back(taskOf(lines[i]));
                ++i;
            }
            blocks.push_back(MarkdownBlock::taskList(std::move(items)));
            continue;
        }
        if (bulletOf(line)) {
            std::vector<QString> items;
            while (i < n && !isTaskLine(lines[i])) {
                auto item = bulletOf(lines[i]);
                if (!item) {
                    break;
                }
                items.push_back(*item);
                ++i;
            }
            blocks.push_back(MarkdownBlock::list(false, std::move(items)));
            continue;
        }
        if (orderedOf(line)) {
            std::vector<QString> items;
            while (i < n) {
                auto item = orderedOf(lines[i]);
                if (!item) {
                    break;
                }
                items.push_back(*item);
                ++i;
            }
            blocks.push_back(MarkdownBlock::list(true, std::move(items)));
            continue;
        }
        QStringList body;
        body << line.trimmed();
        ++i;
        while (i < n && !isBlankLine(lines[i]) && !startsOtherBlock(lines, i)) {
            body << lines[i].trimmed();
            ++i;
        }
        blocks.push_back(MarkdownBlock::paragraph(body.join(QLatin1Char('\n'))));
    }
}

QString withoutCarriageReturns(const QString& source) {
    QString text = source;
    // Only a text with carriage returns is copied to drop them.
    if (text.contains(QLatin1Char('\r'))) {
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    }
    return text;
}

} // namespace

std::vector<MarkdownBlock> MarkdownDocument::parse(const QString& source) {
    std::vector<MarkdownBlock> blocks;
    scanLines(withoutCarriageReturns(source).split(QLatin1Char('\n')), blocks, nullptr, 0, 0);
    return blocks;
}

std::vector<MarkdownBlock> MarkdownDocument::parse(const QString& source, Starts& starts) {
    starts = {};
    std::vector<MarkdownBlock> blocks;
    const QStringList lines = withoutCarriageReturns(source).split(QLatin1Char('\n'));
    starts.lineCount = lines.size();
    scanLines(lines, blocks, &starts, 0, 0);
    return blocks;
}

std::vector<MarkdownBlock> MarkdownDocument::parseGrown(const QString& source, const QString& earlier,
                                                        const std::vector<MarkdownBlock>& earlierBlocks,
                                                        const Starts& earlierStarts, Starts& starts,
                                                        size_t& kept) {
    kept = 0;
    // A block ends where the scanner, at the line after it or the one after
    // that, sees no more of it (a table looks one line ahead). The last line
    // of `earlier` may go on in `source`: block j is known once block j + 1
    // starts two lines or more above that line. Carriage returns change the
    // lines as they are made LFs: such texts are parsed whole.
    const qsizetype lastLine = earlierStarts.lineCount - 1;
    size_t restart = 0; // the first block scanned again
    if (earlierStarts.lines.size() == earlierBlocks.size() && source.startsWith(earlier) &&
        !source.contains(QLatin1Char('\r'))) {
        for (size_t j = earlierStarts.lines.size(); j-- > 1;) {
            if (earlierStarts.lines[j] <= lastLine - 2) {
                restart = j;
                break;
            }
        }
    }
    if (restart == 0) {
        return parse(source, starts);
    }
    std::vector<MarkdownBlock> blocks(earlierBlocks.begin(), earlierBlocks.begin() + std::ptrdiff_t(restart));
    starts = {};
    starts.lines.assign(earlierStarts.lines.begin(), earlierStarts.lines.begin() + std::ptrdiff_t(restart));
    starts.offsets.assign(earlierStarts.offsets.begin(),
                          earlierStarts.offsets.begin() + std::ptrdiff_t(restart));
    const qsizetype firstLine = earlierStarts.lines[restart];
    const qsizetype firstOffset = earlierStarts.offsets[restart];
    const QStringList lines = source.mid(firstOffset).split(QLatin1Char('\n'));
    starts.lineCount = firstLine + lines.size();
    scanLines(lines, blocks, &starts, firstLine, firstOffset);
    kept = restart;
    return blocks;
}

} // namespace mirel
