#include "Models/RowListModel.h"

#include <algorithm>

namespace mirel::app {

QVariantMap RowListModel::get(int row) const {
    QVariantMap out;
    if (row < 0 || row >= rowCount()) {
        return out;
    }
    const QModelIndex at = index(row);
    const QHash<int, QByteArray> names = roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        out.insert(QString::fromUtf8(it.value()), data(at, it.key()));
    }
    return out;
}

const QList<int>& RowListModel::roleKeys() const {
    if (roleKeys_.isEmpty()) {
        roleKeys_ = roleNames().keys();
        if (!roleKeys_.contains(Qt::DisplayRole)) {
            roleKeys_.append(Qt::DisplayRole);
        }
        std::sort(roleKeys_.begin(), roleKeys_.end());
    }
    return roleKeys_;
}

QVariantList RowListModel::roleValues(int row) const {
    const QModelIndex at = index(row);
    QVariantList values;
    values.reserve(roleKeys().size());
    for (int role : roleKeys()) {
        values.append(comparedValue(at, role));
    }
    return values;
}

void RowListModel::changedRow(int row, const QVariantList& before) {
    const QModelIndex at = index(row);
    const QList<int>& keys = roleKeys();
    QList<int> changed;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (comparedValue(at, keys[i]) != before.value(i)) {
            changed.append(keys[i]);
        }
    }
    if (!changed.isEmpty()) {
        Q_EMIT dataChanged(at, at, changed);
    }
}

std::vector<bool> RowListModel::risingRun(const std::vector<qsizetype>& ranks) {
    // Patience sorting: tails[k] is the index of the smallest last rank of
    // a rising run of length k + 1; back[i] the index before i in its run.
    std::vector<size_t> tails;
    std::vector<qsizetype> back(ranks.size(), -1);
    for (size_t i = 0; i < ranks.size(); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), ranks[i],
                                         [&](size_t t, qsizetype rank) { return ranks[t] < rank; });
        if (at != tails.begin()) {
            back[i] = qsizetype(*(at - 1));
        }
        if (at == tails.end()) {
            tails.push_back(i);
        } else {
            *at = i;
        }
    }
    std::vector<bool> member(ranks.size(), false);
    for (qsizetype i = tails.empty() ? -1 : qsizetype(tails.back()); i >= 0; i = back[size_t(i)]) {
        member[size_t(i)] = true;
    }
    return member;
}

} // namespace mirel::app
