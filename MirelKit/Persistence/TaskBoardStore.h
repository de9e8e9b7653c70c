#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QString>

#include "Seams/SharedFileState.h"
#include "Protocol/WireEnum.h"

namespace mirel {

enum class BoardTaskStatus { ready, inProgress, inReview, done };

template <> struct EnumTexts<BoardTaskStatus> {
    static constexpr std::string_view name = "task status";
    static constexpr std::array<EnumText<BoardTaskStatus>, 4> cases{{
        {BoardTaskStatus::ready, "ready"},
        {BoardTaskStatus::inProgress, "inProgress"},
        {BoardTaskStatus::inReview, "inReview"},
        {BoardTaskStatus::done, "done"},
    }};
};

namespace BoardTaskStatuses {
// What the panel shows: "待办", "进行中", "待验收", "已完成".
QString label(BoardTaskStatus status);
// The status a card moves to when advanced; after done comes ready again.
BoardTaskStatus next(BoardTaskStatus status);
} // namespace BoardTaskStatuses

// One task card. Times are kept to the millisecond, which is what the file
// form carries back exactly.
struct BoardTaskItem {
    QString id;
    QString title;
    BoardTaskStatus status = BoardTaskStatus::ready;
    std::optional<QString> assigneeName;
    std::optional<QString> lane;
    std::optional<QString> notes;
    QDateTime createdAt;

    friend bool operator==(const BoardTaskItem&, const BoardTaskItem&) = default;
};

// Task boards by scope id (a bot's or a group's id), all in one file
// (~/.mirel/task-boards.json) rewritten whole on every change. Boards keep
// the order in which cards were added or given; nothing reorders them.
//
// Several stores (two panels, two processes) may share the file: each
// change re-reads it under a folder lock first, and reads pick up a file
// replaced by another store. Once an operation returns, with or without an
// error, tasks() shows the change; an error (std::runtime_error) means only
// that the file was not written.
//
// A card or board that does not decode is left out and the others load; the
// first change then sets the file as it was aside beside it (WARN
// "state.set_aside" to `logger`) before writing the boards it holds.
class TaskBoardStore final {
public:
    static QString defaultURL();
    explicit TaskBoardStore(const QString& fileURL, std::shared_ptr<LogSink> logger = nullptr);

    const QString& fileURL() const { return state_.path(); }

    std::vector<BoardTaskItem> tasks(const QString& scopeID) const;
    // nullopt (and nothing written) when the trimmed title is empty.
    std::optional<BoardTaskItem> addTask(const QString& scopeID, const QString& title,
                                         const std::optional<QString>& assigneeName,
                                         const std::optional<QString>& lane, BoardTaskStatus status);
    void replaceTasks(const QString& scopeID, const std::vector<BoardTaskItem>& items);
    // Change the first card with the id; a missing scope or card does nothing.
    void updateStatus(const QString& scopeID, const QString& taskID, BoardTaskStatus status);
    void updateAssignee(const QString& scopeID, const QString& taskID,
                        const std::optional<QString>& assigneeName);
    // Removes every card with the id; writes whenever the scope exists.
    void deleteTask(const QString& scopeID, const QString& taskID);
    // Drops the changes whose write failed: tasks() shows the boards as the
    // file last held them again (or as another store has written it since).
    // True when there was anything to drop.
    bool discardUnwritten() { return state_.discardUnwritten(); }

    // Task lines of a chat reply: "- [x] ", "- [ ] ", "1. ", "- " items,
    // with an "@name" of a known bot taken as the assignee.
    static std::vector<BoardTaskItem> extractTasks(const QString& text,
                                                   const std::vector<QString>& knownBotNames);
    // The task rows ("| ID-1 | title | STATUS | lane:x |") of a board file.
    static std::vector<BoardTaskItem> parseWorkspaceBoardMarkdown(const QString& text);
    // What a workspace's "spec/tasks/BOARD.md" gave: nothing there, a file
    // that is there but cannot be taken (a link out of the workspace, not a
    // regular file, over kMaxBoardFileBytes, unreadable, not UTF-8), or its
    // text. An import moves on to the next workspace only past a missing one.
    struct WorkspaceBoardFile {
        enum class Found { missing, unreadable, read };
        Found found = Found::missing;
        QString text;
    };
    // Reads the file without following links out of the workspace.
    static WorkspaceBoardFile readWorkspaceBoardFile(const QString& workspaceRoot);
    static constexpr qint64 kMaxBoardFileBytes = 2 * 1024 * 1024;

    using Boards = std::map<QString, std::vector<BoardTaskItem>>;

private:
    // A fresh random UUID in upper-case text, the id of a new card.
    static QString newCardID();
    // Now, to the millisecond (what the file form carries back exactly).
    static QDateTime cardTimeNow();

    SharedFileState<Boards> state_;
};

} // namespace mirel
