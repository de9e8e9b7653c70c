#include "Views/QuickSearchResults.h"

namespace mirel::app {

namespace {

QVariantMap itemMap(const QuickSearchHitRow& row) {
    return {{QStringLiteral("id"), row.id},
            {QStringLiteral("title"), row.title},
            {QStringLiteral("subtitle"), row.subtitle},
            {QStringLiteral("category"), row.category},
            {QStringLiteral("recentRank"), row.recentRank}};
}

} // namespace

QuickSearchResults::QuickSearchResults(QObject* parent) : QObject(parent) {}

void QuickSearchResults::setItems(const QVariantList& items) {
    itemList_ = items;
    std::vector<QuickSearchItem> parsed;
    parsed.reserve(size_t(items.size()));
    for (const QVariant& value : items) {
        const QVariantMap map = value.toMap();
        const auto category =
            fromRawValue<QuickSearchCategory>(map.value(QStringLiteral("category")).toString());
        if (!category) {
            continue;
        }
        parsed.push_back(QuickSearchItem{map.value(QStringLiteral("id")).toString(),
                                         map.value(QStringLiteral("title")).toString(),
                                         map.value(QStringLiteral("subtitle")).toString(), *category,
                                         map.value(QStringLiteral("recentRank")).toInt()});
    }
    index_ = QuickSearchIndex(std::move(parsed));
    lastMatches_ = {};
    Q_EMIT itemsChanged();
    rank();
}

void QuickSearchResults::setQuery(const QString& query) {
    if (query_ == query) {
        return;
    }
    query_ = query;
    Q_EMIT queryChanged();
    rank();
}

void QuickSearchResults::rank() {
    std::vector<QuickSearchHitRow> rows;
    for (const QuickSearchHit& hit : QuickSearchRanker::searchIndexed(query_, index_, kLimit, lastMatches_)) {
        rows.push_back(QuickSearchHitRow{hit.item.id, hit.item.title, hit.item.subtitle,
                                         rawValue(hit.item.category), hit.item.recentRank, hit.score});
    }
    hits_.setRows(std::move(rows));
}

QVariantMap QuickSearchResults::firstHit() const {
    return hits_.rows().empty() ? QVariantMap() : itemMap(hits_.rows().front());
}

QVariantMap QuickSearchResults::hit(const QString& id) const {
    const QuickSearchHitRow* row = hits_.find(id);
    return row ? itemMap(*row) : QVariantMap();
}

QVariant QuickSearchHitListModel::data(const QModelIndex& index, int role) const {
    const QuickSearchHitRow* row = rowAt(index);
    if (!row) {
        return {};
    }
    switch (role) {
    case IdRole:
        return row->id;
    case Qt::DisplayRole:
    case TitleRole:
        return row->title;
    case SubtitleRole:
        return row->subtitle;
    case CategoryRole:
        return row->category;
    case RecentRankRole:
        return row->recentRank;
    case ScoreRole:
        return row->score;
    default:
        return {};
    }
}

QHash<int, QByteArray> QuickSearchHitListModel::roleNames() const {
    return {{IdRole, "id"},
            {TitleRole, "title"},
            {SubtitleRole, "subtitle"},
            {CategoryRole, "category"},
            {RecentRankRole, "recentRank"},
            {ScoreRole, "score"}};
}

} // namespace mirel::app
