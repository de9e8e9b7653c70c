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
        values.append(data(at, role));
    }
    return values;
}

void RowListModel::changedRow(int row, const QVariantList& before) {
    const QModelIndex at = index(row);
    const QList<int>& keys = roleKeys();
    QList<int> changed;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (data(at, keys[i]) != before.value(i)) {
            changed.append(keys[i]);
        }
    }
    if (!changed.isEmpty()) {
        Q_EMIT dataChanged(at, at, changed);
    }
}

} // namespace mirel::app
