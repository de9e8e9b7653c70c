// The two readers that turn text into task cards: task lines of a chat reply
// and the task table of a workspace's board file.

#include <algorithm>

#include <QRegularExpression>

#include "Seams/TextRules.h"
#include "Persistence/TaskBoardStore.h"
#include "Persistence/WorkspaceFileReader.h"

namespace mirel {

namespace {

// Only spaces and tabs: the readers leave every other character in place.
QString trimSpacesAndTabs(const QString& s) {
    qsizetype b = 0, e = s.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (b < e && blank(s[b])) {
        ++b;
    }
    while (e > b && blank(s[e - 1])) {
        --e;
    }
    return s.mid(b, e - b);
}

QStringList nonEmptyLines(const QString& text) {
    QStringList out = text.split(QLatin1Char('\n'));
    out.removeAll(QString());
    return out;
}

const QRegularExpression& numberedItem() {
    static const QRegularExpression re(QStringLiteral("^\\d+[\\.\\)]\\s+"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& taskKey() {
    static const QRegularExpression re(QStringLiteral("^[A-Z]+-\\d+[A-Z]?$"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

struct LineForm {
    BoardTaskStatus status;
    QString body;
};

std::optional<LineForm> lineForm(const QString& line) {
    for (const char* prefix : {"- [x] ", "- [X] ", "* [x] "}) {
        if (line.startsWith(QLatin1String(prefix))) {
            return LineForm{BoardTaskStatus::done, line.mid(6)};
        }
    }
    for (const char* prefix : {"- [ ] ", "* [ ] "}) {
        if (line.startsWith(QLatin1String(prefix))) {
            return LineForm{BoardTaskStatus::ready, line.mid(6)};
        }
    }
    const auto m = numberedItem().match(line);
    if (m.hasMatch()) {
        return LineForm{BoardTaskStatus::ready, line.mid(m.capturedEnd())};
    }
    if (line.startsWith(QLatin1String("- ")) || line.startsWith(QLatin1String("* "))) {
        const QString rest = line.mid(2);
        if (text::graphemeCount(rest) >= 4) {
            return LineForm{BoardTaskStatus::ready, rest};
        }
    }
    return std::nullopt;
}

std::optional<BoardTaskStatus> statusWord(const QString& cell) {
    const QString upper = cell.toUpper();
    if (upper == QLatin1String("READY")) {
        return BoardTaskStatus::ready;
    }
    if (upper == QLatin1String("CLAIMED") || upper == QLatin1String("IN_PROGRESS")) {
        return BoardTaskStatus::inProgress;
    }
    if (upper == QLatin1String("IN_REVIEW")) {
        return BoardTaskStatus::inReview;
    }
    if (upper == QLatin1String("DONE")) {
        return BoardTaskStatus::done;
    }
    return std::nullopt;
}

} // namespace

std::vector<BoardTaskItem> TaskBoardStore::extractTasks(const QString& text,
                                                        const std::vector<QString>& knownBotNames) {
    std::vector<QString> names;
    for (const auto& n : knownBotNames) {
        if (!n.isEmpty()) {
            names.push_back(n);
        }
    }
    // Longest first, so "@Alice2" is not taken for "@Alice".
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return text::graphemeCount(a) > text::graphemeCount(b);
    });

    std::vector<BoardTaskItem> out;
    std::vector<QString> seen;
    for (const QString& raw : nonEmptyLines(text)) {
        const auto form = lineForm(trimSpacesAndTabs(raw));
        if (!form) {
            continue;
        }
        QString title = text::trimmedWhitespaceAndNewlines(form->body);
        if (title.isEmpty()) {
            continue;
        }
        title.remove(QStringLiteral("**"));
        std::optional<QString> assignee;
        for (const auto& name : names) {
            const QString mention = QLatin1Char('@') + name;
            if (title.contains(mention)) {
                title.remove(mention);
                title = trimSpacesAndTabs(title);
                assignee = name;
                break;
            }
        }
        if (title.isEmpty() || std::find(seen.begin(), seen.end(), title) != seen.end()) {
            continue;
        }
        seen.push_back(title);
        out.push_back(
            {newCardID(), title, form->status, assignee, std::nullopt, std::nullopt, cardTimeNow()});
    }
    return out;
}

std::vector<BoardTaskItem> TaskBoardStore::parseWorkspaceBoardMarkdown(const QString& text) {
    std::vector<BoardTaskItem> out;
    for (const QString& raw : nonEmptyLines(text)) {
        const QString line = trimSpacesAndTabs(raw);
        if (!line.startsWith(QLatin1Char('|')) || !line.endsWith(QLatin1Char('|'))) {
            continue;
        }
        QStringList cells;
        for (const QString& piece : line.split(QLatin1Char('|'))) {
            const QString cell = trimSpacesAndTabs(piece);
            if (!cell.isEmpty()) {
                cells.append(cell);
            }
        }
        if (cells.size() < 3) {
            continue;
        }
        const QString key = QString(cells[0]).remove(QLatin1Char('`'));
        if (key.startsWith(QLatin1Char('-')) || key.toUpper() == QLatin1String("ID") ||
            key == QStringLiteral("任务") || key == QLatin1String("#")) {
            continue;
        }
        if (!taskKey().match(key).hasMatch()) {
            continue;
        }
        const QString name = QString(cells[1]).remove(QLatin1Char('`'));
        BoardTaskStatus status = BoardTaskStatus::ready;
        for (const auto& cell : cells) {
            if (auto s = statusWord(cell)) {
                status = *s;
                break;
            }
        }
        std::optional<QString> lane;
        for (const auto& cell : cells) {
            if (cell.startsWith(QLatin1String("lane:"))) {
                lane = cell;
                break;
            }
        }
        out.push_back({key, key + QStringLiteral(" · ") + name, status, std::nullopt, lane, std::nullopt,
                       cardTimeNow()});
    }
    return out;
}

TaskBoardStore::WorkspaceBoardFile TaskBoardStore::readWorkspaceBoardFile(const QString& workspaceRoot) {
    using Found = WorkspaceBoardFile::Found;
    std::optional<QByteArray> bytes;
    try {
        bytes = WorkspaceFileReader::read(workspaceRoot, QStringLiteral("spec/tasks/BOARD.md"),
                                          kMaxBoardFileBytes);
    } catch (const WorkspaceReadError&) {
        return {Found::unreadable, {}};
    }
    if (!bytes) {
        return {Found::missing, {}};
    }
    auto text = text::decodeUtf8Strict(*bytes);
    if (!text) {
        return {Found::unreadable, {}};
    }
    return {Found::read, std::move(*text)};
}

} // namespace mirel
