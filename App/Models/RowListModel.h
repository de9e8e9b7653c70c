#pragma once

#include <algorithm>
#include <vector>

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace mirel::app {

// The common frame of the session's list models: each keeps its rows as a
// vector of plain structs, identified by a text id, and is only ever changed
// by handing it the complete new list. replaceRows() works out the smallest
// change it can report (single rows changed, rows appended, one row removed,
// or, for a model that asks for it, the runs of rows taken out, moved and
// put in as ranges) and falls back to a reset otherwise; an equal list reports nothing at all,
// so views and signal spies see a notice only on a real change.
class RowListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lists belong to the session.")
    // Number of rows.
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    int count() const { return rowCount(); }
    // The row at `row` as a map of role name to value (empty when out of range).
    Q_INVOKABLE QVariantMap get(int row) const;
    // Index of the first row with this id, -1 when none.
    Q_INVOKABLE virtual int indexOfId(const QString& id) const = 0;

Q_SIGNALS:
    void countChanged();
    // After every real change of the rows, whichever form it took.
    void rowsReplaced();

protected:
    // Every row type has a text member `id`.
    // True when the rows changed (and the change was told).
    template <typename Row> bool replaceRows(std::vector<Row>& rows, std::vector<Row> next);
    template <typename Row> static int indexById(const std::vector<Row>& rows, const QString& id) {
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].id == id) {
                return int(i);
            }
        }
        return -1;
    }

    // With it, a change that keeps rows is reported as ranges of rows
    // taken out, moved and put in rather than a reset (a filtered or
    // regrouped list whose view should keep its rows); off by default.
    void setRangedChanges(bool on) { rangedChanges_ = on; }
    bool rangedChanges() const { return rangedChanges_; }
    // With it, every change rewrites the rows where they stand (the roles
    // of row i take the new row i's values) and puts in or takes out rows
    // only at the end: for a short list shown whole, whose view then keeps
    // every delegate and only reads new values; off by default. It wins
    // over ranged changes.
    void setChangesInPlace(bool on) { changesInPlace_ = on; }

    // The change as ranges: the runs of rows taken out (back to front),
    // the kept rows that moved (the fewest, in ranges where they move
    // together), the runs of rows put in, then the rows whose roles
    // changed. False, with nothing done, when an id repeats, no row is
    // kept, or so many rows move that a reset says it better.
    template <typename Row> bool replaceByRanges(std::vector<Row>& rows, std::vector<Row>& next);
    // Moves the items `from`..`last` to before the item `to` (an index of
    // the list as it was), as beginMoveRows() counts.
    template <typename T> static void moveRun(std::vector<T>& items, size_t from, size_t last, size_t to) {
        const auto first = items.begin() + std::ptrdiff_t(from);
        const auto past = items.begin() + std::ptrdiff_t(last + 1);
        const auto dest = items.begin() + std::ptrdiff_t(to);
        if (to > from) {
            std::rotate(first, past, dest);
        } else {
            std::rotate(dest, first, past);
        }
    }
    // Of `ranks`, the members of one longest rising run (not contiguous).
    static std::vector<bool> risingRun(const std::vector<qsizetype>& ranks);
    // More moves than this, of `kept` rows, are told as a reset: a view
    // then builds the rows in view once instead of following each move.
    static size_t maxMoves(size_t kept) { return kept / 4 + 8; }

    // The values of every role of `row`, to compare after it changes.
    QVariantList roleValues(int row) const;
    // What roleValues() and changedRow() compare for `role`: its value,
    // unless the model gives something cheaper that changes with it (a
    // role that is a whole tree as nested maps, say).
    virtual QVariant comparedValue(const QModelIndex& index, int role) const { return data(index, role); }
    // Reports the roles of `row` whose values differ from `before` (what
    // roleValues() gave before the change); nothing when none does.
    void changedRow(int row, const QVariantList& before);
    // Puts `next` in row `at` when it differs, reporting the roles that changed.
    template <typename Row> void updateRow(std::vector<Row>& rows, size_t at, Row&& next) {
        if (!(rows[at] == next)) {
            const QVariantList before = roleValues(int(at));
            rows[at] = std::move(next);
            changedRow(int(at), before);
        }
    }

private:
    // The roles of roleNames() and Qt::DisplayRole, once: the names are
    // fixed for a model's life.
    const QList<int>& roleKeys() const;
    mutable QList<int> roleKeys_;
    bool rangedChanges_ = false;
    bool changesInPlace_ = false;
};

template <typename Row> bool RowListModel::replaceRows(std::vector<Row>& rows, std::vector<Row> next) {
    if (rows == next) {
        return false;
    }
    const size_t oldCount = rows.size();
    const size_t newCount = next.size();
    const size_t common = std::min(oldCount, newCount);
    if (changesInPlace_) {
        for (size_t i = 0; i < common; ++i) {
            updateRow(rows, i, std::move(next[i]));
        }
        if (newCount > oldCount) {
            beginInsertRows(QModelIndex(), int(oldCount), int(newCount - 1));
            rows.insert(rows.end(), std::make_move_iterator(next.begin() + std::ptrdiff_t(oldCount)),
                        std::make_move_iterator(next.end()));
            endInsertRows();
        } else if (newCount < oldCount) {
            beginRemoveRows(QModelIndex(), int(newCount), int(oldCount - 1));
            rows.resize(newCount);
            endRemoveRows();
        }
        if (oldCount != newCount) {
            Q_EMIT countChanged();
        }
        Q_EMIT rowsReplaced();
        return true;
    }
    size_t sameIds = 0;
    while (sameIds < common && rows[sameIds].id == next[sameIds].id) {
        ++sameIds;
    }
    if (sameIds == common && newCount >= oldCount) {
        // The same rows, some changed, maybe more appended.
        for (size_t i = 0; i < oldCount; ++i) {
            updateRow(rows, i, std::move(next[i]));
        }
        if (newCount > oldCount) {
            beginInsertRows(QModelIndex(), int(oldCount), int(newCount - 1));
            for (size_t i = oldCount; i < newCount; ++i) {
                rows.push_back(std::move(next[i]));
            }
            endInsertRows();
            Q_EMIT countChanged();
        }
        Q_EMIT rowsReplaced();
        return true;
    }
    if (newCount + 1 == oldCount) {
        // One row taken out at `sameIds`, the others in the same order.
        bool oneRemoved = true;
        for (size_t i = sameIds; i < newCount; ++i) {
            if (rows[i + 1].id != next[i].id) {
                oneRemoved = false;
                break;
            }
        }
        if (oneRemoved) {
            beginRemoveRows(QModelIndex(), int(sameIds), int(sameIds));
            rows.erase(rows.begin() + std::ptrdiff_t(sameIds));
            endRemoveRows();
            for (size_t i = 0; i < newCount; ++i) {
                updateRow(rows, i, std::move(next[i]));
            }
            Q_EMIT countChanged();
            Q_EMIT rowsReplaced();
            return true;
        }
    }
    if (rangedChanges_ && replaceByRanges(rows, next)) {
        if (oldCount != newCount) {
            Q_EMIT countChanged();
        }
        Q_EMIT rowsReplaced();
        return true;
    }
    beginResetModel();
    rows = std::move(next);
    endResetModel();
    if (oldCount != newCount) {
        Q_EMIT countChanged();
    }
    Q_EMIT rowsReplaced();
    return true;
}

template <typename Row> bool RowListModel::replaceByRanges(std::vector<Row>& rows, std::vector<Row>& next) {
    QHash<QString, qsizetype> nextAt;
    nextAt.reserve(qsizetype(next.size()));
    for (size_t i = 0; i < next.size(); ++i) {
        if (nextAt.contains(next[i].id)) {
            return false;
        }
        nextAt.insert(next[i].id, qsizetype(i));
    }
    // Where each kept row goes, in the old order.
    std::vector<qsizetype> ranks;
    ranks.reserve(std::min(rows.size(), next.size()));
    {
        QSet<QString> seen;
        seen.reserve(qsizetype(rows.size()));
        for (const Row& row : rows) {
            if (seen.contains(row.id)) {
                return false;
            }
            seen.insert(row.id);
            const auto at = nextAt.constFind(row.id);
            if (at != nextAt.constEnd()) {
                ranks.push_back(*at);
            }
        }
    }
    if (ranks.empty()) {
        return false; // a list of its own: a reset says so
    }
    // The longest run of kept rows already in order stays; each other kept
    // row moves, in rising rank, to right after the nearest lower rank
    // already in place (the front when none), together with the rows of
    // the next ranks that follow it. The moves are planned on the ranks
    // first: a list mostly in a new order is told as a reset.
    struct Move {
        size_t from, last, to;
    };
    std::vector<Move> plan;
    {
        const std::vector<bool> stays = risingRun(ranks);
        std::vector<qsizetype> order = ranks;
        std::sort(order.begin(), order.end());
        // The kept rank after each kept rank, -1 after the last.
        std::vector<qsizetype> after(next.size(), -1);
        for (size_t i = 1; i < order.size(); ++i) {
            after[size_t(order[i - 1])] = order[i];
        }
        std::vector<bool> placed(next.size(), false);
        for (size_t i = 0; i < ranks.size(); ++i) {
            if (stays[i]) {
                placed[size_t(ranks[i])] = true;
            }
        }
        std::vector<qsizetype> at = ranks; // the ranks as the moves leave them
        for (qsizetype rank : order) {
            if (placed[size_t(rank)]) {
                continue;
            }
            const size_t from = size_t(std::find(at.begin(), at.end(), rank) - at.begin());
            size_t last = from;
            while (last + 1 < at.size() && at[last + 1] == after[size_t(at[last])] &&
                   !placed[size_t(at[last + 1])]) {
                ++last;
            }
            qsizetype before = rank - 1;
            while (before >= 0 && !placed[size_t(before)]) {
                --before;
            }
            const size_t to =
                before < 0 ? 0 : size_t(std::find(at.begin(), at.end(), before) - at.begin()) + 1;
            for (size_t i = from; i <= last; ++i) {
                placed[size_t(at[i])] = true;
            }
            if (to == from) {
                continue; // already after its neighbour
            }
            if (plan.size() == maxMoves(ranks.size())) {
                return false;
            }
            plan.push_back({from, last, to});
            moveRun(at, from, last, to);
        }
    }
    std::vector<bool> kept(next.size(), false);
    for (qsizetype rank : ranks) {
        kept[size_t(rank)] = true;
    }

    // The rows taken out, back to front.
    for (size_t end = rows.size(); end > 0;) {
        if (nextAt.contains(rows[end - 1].id)) {
            --end;
            continue;
        }
        size_t start = end - 1;
        while (start > 0 && !nextAt.contains(rows[start - 1].id)) {
            --start;
        }
        beginRemoveRows(QModelIndex(), int(start), int(end - 1));
        rows.erase(rows.begin() + std::ptrdiff_t(start), rows.begin() + std::ptrdiff_t(end));
        endRemoveRows();
        end = start;
    }
    // The kept rows put in their new order.
    for (const Move& move : plan) {
        beginMoveRows(QModelIndex(), int(move.from), int(move.last), QModelIndex(), int(move.to));
        moveRun(rows, move.from, move.last, move.to);
        endMoveRows();
    }

    // The new rows put in, in runs.
    for (size_t j = 0; j < next.size();) {
        if (kept[j]) {
            ++j;
            continue;
        }
        size_t end = j + 1;
        while (end < next.size() && !kept[end]) {
            ++end;
        }
        beginInsertRows(QModelIndex(), int(j), int(end - 1));
        rows.insert(rows.begin() + std::ptrdiff_t(j),
                    std::make_move_iterator(next.begin() + std::ptrdiff_t(j)),
                    std::make_move_iterator(next.begin() + std::ptrdiff_t(end)));
        endInsertRows();
        j = end;
    }
    for (size_t i = 0; i < next.size(); ++i) {
        if (kept[i]) {
            updateRow(rows, i, std::move(next[i]));
        }
    }
    return true;
}

// The row-holding half every list model shares; a model adds its roles
// (data() and roleNames()). `Row` has a text member `id` and operator==.
template <typename Row> class RowListModelOf : public RowListModel {
public:
    using RowListModel::RowListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : int(rows_.size());
    }
    int indexOfId(const QString& id) const override { return indexById(rows_, id); }

    const std::vector<Row>& rows() const { return rows_; }
    // The first row with this id, or none.
    const Row* find(const QString& id) const {
        const int at = indexOfId(id);
        return at < 0 ? nullptr : &rows_[size_t(at)];
    }
    // True when the rows changed.
    bool setRows(std::vector<Row> rows) { return replaceRows(rows_, std::move(rows)); }
    // Puts `row` after the last row, reporting that insertion: the rows
    // before it are neither copied nor compared.
    void appendRow(Row row) {
        const int at = int(rows_.size());
        beginInsertRows(QModelIndex(), at, at);
        rows_.push_back(std::move(row));
        endInsertRows();
        Q_EMIT countChanged();
        Q_EMIT rowsReplaced();
    }
    // Puts `row` in row `at` (valid) and reports `roles` of it, which the
    // caller found changed: for a row whose roles are costly to compare
    // as values.
    void replaceRowReporting(int at, Row row, const QList<int>& roles) {
        rows_[size_t(at)] = std::move(row);
        if (!roles.isEmpty()) {
            const QModelIndex changed = index(at);
            Q_EMIT dataChanged(changed, changed, roles);
        }
        Q_EMIT rowsReplaced();
    }
    // Replaces the first row with the same id, reporting that one row when it
    // changed: the update of one row that costs nothing for the others.
    // False when no row has that id.
    bool setRow(Row row) {
        const int at = indexOfId(row.id);
        if (at < 0) {
            return false;
        }
        if (!(rows_[size_t(at)] == row)) {
            const QVariantList before = roleValues(at);
            rows_[size_t(at)] = std::move(row);
            changedRow(at, before);
            Q_EMIT rowsReplaced();
        }
        return true;
    }

protected:
    // The row behind a valid index of this model, else none.
    const Row* rowAt(const QModelIndex& index) const {
        if (!index.isValid() || index.row() < 0 || index.row() >= int(rows_.size())) {
            return nullptr;
        }
        return &rows_[size_t(index.row())];
    }

private:
    std::vector<Row> rows_;
};

} // namespace mirel::app
