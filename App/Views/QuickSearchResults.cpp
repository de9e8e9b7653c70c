#include "Views/QuickSearchResults.h"

#include <QtConcurrent/QtConcurrentRun>

namespace mirel::app {

namespace {

QVariantMap itemMap(const QuickSearchHitRow& row) {
    return {{QStringLiteral("id"), row.id},
            {QStringLiteral("title"), row.title},
            {QStringLiteral("subtitle"), row.subtitle},
            {QStringLiteral("category"), row.category},
            {QStringLiteral("recentRank"), row.recentRank}};
}

std::vector<QuickSearchHitRow> rowsOf(const std::vector<QuickSearchHit>& hits) {
    std::vector<QuickSearchHitRow> rows;
    rows.reserve(hits.size());
    for (const QuickSearchHit& hit : hits) {
        rows.push_back(QuickSearchHitRow{hit.item.id, hit.item.title, hit.item.subtitle,
                                         rawValue(hit.item.category), hit.item.recentRank, hit.score});
    }
    return rows;
}

} // namespace

QuickSearchResults::QuickSearchResults(QObject* parent)
    : QObject(parent), index_(std::make_shared<QuickSearchIndex>()) {
    worker_.setMaxThreadCount(1);
}

QuickSearchResults::~QuickSearchResults() {
    // The ranking under way gives up; its result goes nowhere.
    inFlight_.request_stop();
}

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
    index_ = std::make_shared<const QuickSearchIndex>(std::move(parsed));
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
    const bool wasRanking = ranking();
    ++generation_;
    inFlight_.request_stop();
    inFlight_ = std::stop_source();
    if (!shownOnce_ ||
        QuickSearchRanker::candidateCount(query_, *index_, lastMatches_) <= kInPlaceCandidates) {
        settle();
        return;
    }
    struct Ranked {
        std::vector<QuickSearchHitRow> rows;
        QuickSearchMatches matches;
    };
    QtConcurrent::run(&worker_,
                      [query = query_, index = index_, last = lastMatches_,
                       stop = inFlight_.get_token()]() mutable -> std::optional<Ranked> {
                          const std::optional<std::vector<QuickSearchHit>> hits =
                              QuickSearchRanker::searchIndexed(query, *index, kLimit, last, stop);
                          if (!hits) {
                              return std::nullopt;
                          }
                          return Ranked{rowsOf(*hits), std::move(last)};
                      })
        .then(this, [this, generation = generation_](std::optional<Ranked> ranked) {
            if (ranked) {
                apply(generation, std::move(ranked->rows), std::move(ranked->matches));
            }
        });
    if (!wasRanking) {
        Q_EMIT rankingChanged();
    }
}

void QuickSearchResults::settle() {
    if (!ranking()) {
        return;
    }
    inFlight_.request_stop();
    inFlight_ = std::stop_source();
    QuickSearchMatches matches = lastMatches_;
    const std::vector<QuickSearchHitRow> rows =
        rowsOf(QuickSearchRanker::searchIndexed(query_, *index_, kLimit, matches));
    apply(generation_, rows, std::move(matches));
}

void QuickSearchResults::apply(quint64 generation, std::vector<QuickSearchHitRow> rows,
                               QuickSearchMatches matches) {
    if (generation != generation_) {
        return; // a newer query or item list is on its way
    }
    const bool wasRanking = ranking();
    shownOnce_ = true;
    shownGeneration_ = generation;
    lastMatches_ = std::move(matches);
    hits_.setRows(std::move(rows));
    if (wasRanking) {
        Q_EMIT rankingChanged();
    }
}

QVariantMap QuickSearchResults::firstHit() {
    settle();
    return hits_.rows().empty() ? QVariantMap() : itemMap(hits_.rows().front());
}

QVariantMap QuickSearchResults::hit(const QString& id) const {
    const QuickSearchHitRow* row = hits_.find(id);
    return row ? itemMap(*row) : QVariantMap();
}

QuickSearchHitListModel::QuickSearchHitListModel(QObject* parent) : RowListModelOf(parent) {
    // At most eight rows, all in view: each key rewrites them where they
    // stand, so the list keeps its delegates (none made or dropped as hits
    // come and go) and only the texts that changed are laid out again.
    setChangesInPlace(true);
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
