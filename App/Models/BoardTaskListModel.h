#pragma once

#include <optional>

#include "Models/RowListModel.h"
#include "Persistence/TaskBoardStore.h"

namespace mirel::app {

// One card of the task board as it is drawn: the task and what the card
// shows of it. `assigneeColorHex` is the colour of the bot the task is
// assigned to, none when no single bot bears the assignee's name.
struct BoardTaskCard {
    QString id;
    QString title;
    BoardTaskStatus status = BoardTaskStatus::ready;
    QString assigneeName; // empty: not assigned
    QString lane;         // empty: no lane shown
    std::optional<QString> assigneeColorHex;

    friend bool operator==(const BoardTaskCard&, const BoardTaskCard&) = default;
};

// The cards a task board shows (its filtered tasks, in board order).
// Roles: id, title, status (the raw text: "ready", "inProgress",
// "inReview", "done"), statusLabel, nextStatusLabel (texts), assigneeName,
// lane (texts, empty when none), hasAssigneeBot (bool) and
// assigneeColorHex (text, empty without an assignee bot).
class BoardTaskListModel
// moc reads no template base: see MemoryEntryListModel.
#ifdef Q_MOC_RUN
    : public mirel::app::RowListModel {
#else
    : public RowListModelOf<BoardTaskCard> {
#endif
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lists belong to their panel.")
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        StatusRole,
        StatusLabelRole,
        NextStatusLabelRole,
        AssigneeNameRole,
        LaneRole,
        HasAssigneeBotRole,
        AssigneeColorHexRole
    };
    Q_ENUM(Role)

    using RowListModelOf::RowListModelOf;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace mirel::app
