#pragma once

#include <memory>
#include <stop_token>
#include <vector>

#include <QObject>
#include <QThreadPool>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "Models/RowListModel.h"
#include "Workspace/QuickSearchRanker.h"

namespace mirel::app {

// One shown hit of the quick search.
struct QuickSearchHitRow {
    QString id;
    QString title;
    QString subtitle;
    QString category; // raw value: "bot", "workspace", "session", "file"
    int recentRank = 0;
    int score = 0;

    friend bool operator==(const QuickSearchHitRow&, const QuickSearchHitRow&) = default;
};

// Roles: id, title, subtitle, category, recentRank, score.
class QuickSearchHitListModel
#ifdef Q_MOC_RUN
    : public mirel::app::RowListModel {
#else
    : public RowListModelOf<QuickSearchHitRow> {
#endif
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by QuickSearchResults.")
public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, SubtitleRole, CategoryRole, RecentRankRole, ScoreRole };
    Q_ENUM(Role)
    explicit QuickSearchHitListModel(QObject* parent = nullptr);
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

// The quick-search panel's ranking: `items` (each {id, title, subtitle,
// category, recentRank}) are read and indexed once when set; each `query`
// ranks them again and `hits` holds the best eight.
//
// A search that looks at many items (a new query over a large list) runs on
// a worker thread of its own, so that the keystroke costs the main thread
// only the rows that change; one over a few items (a query that extends the
// last over its few matches) is done at once, in the same frame as the key.
// A newer query stops the ranking still under way for an older one, and a
// result that comes in after a newer query was set is dropped: the hits
// only ever move on to the latest query's. Until then they keep showing the
// previous query's hits (a list never blanks between two keys). The first
// ranking after the panel opens is done at once, so that it opens with its
// list.
class QuickSearchResults : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList items READ items WRITE setItems NOTIFY itemsChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(mirel::app::QuickSearchHitListModel* hits READ hits CONSTANT)
    // True while `hits` are still those of an earlier query or item list.
    Q_PROPERTY(bool ranking READ ranking NOTIFY rankingChanged)

public:
    static constexpr int kLimit = 8;
    // Searches that look at no more items than this are done at once.
    static constexpr size_t kInPlaceCandidates = 4096;

    explicit QuickSearchResults(QObject* parent = nullptr);
    ~QuickSearchResults() override;

    QVariantList items() const { return itemList_; }
    void setItems(const QVariantList& items);
    const QString& query() const { return query_; }
    void setQuery(const QString& query);
    QuickSearchHitListModel* hits() { return &hits_; }
    bool ranking() const { return shownGeneration_ != generation_; }

    // Brings `hits` up to the current query and items now, ranking on the
    // calling thread when the worker has not delivered yet: what a key that
    // acts on the hits (Return, the arrows) goes through first.
    Q_INVOKABLE void settle();
    // The first hit for the current query as an item map, or an empty map.
    Q_INVOKABLE QVariantMap firstHit();
    // The shown hit with this id as an item map, or an empty map.
    Q_INVOKABLE QVariantMap hit(const QString& id) const;

Q_SIGNALS:
    void itemsChanged();
    void queryChanged();
    void rankingChanged();

private:
    void rank();
    void apply(quint64 generation, std::vector<QuickSearchHitRow> rows, QuickSearchMatches matches);

    QVariantList itemList_;
    std::shared_ptr<const QuickSearchIndex> index_;
    // The shown hits' matches over `index_`, to narrow the next search when
    // the query grows.
    QuickSearchMatches lastMatches_;
    QString query_;
    QuickSearchHitListModel hits_;
    // Each new query or item list is one generation; the hits show
    // `shownGeneration_`'s.
    quint64 generation_ = 0;
    quint64 shownGeneration_ = 0;
    bool shownOnce_ = false;
    std::stop_source inFlight_;
    // One thread, so that rankings run one after the other.
    QThreadPool worker_;
};

} // namespace mirel::app
