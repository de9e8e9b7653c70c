#pragma once

#include <vector>

#include <QObject>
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
    using RowListModelOf::RowListModelOf;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

// The quick-search panel's ranking: `items` (each {id, title, subtitle,
// category, recentRank}) are read and indexed once when set; each `query`
// ranks them again and `hits` holds the best eight.
class QuickSearchResults : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList items READ items WRITE setItems NOTIFY itemsChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(mirel::app::QuickSearchHitListModel* hits READ hits CONSTANT)

public:
    static constexpr int kLimit = 8;

    explicit QuickSearchResults(QObject* parent = nullptr);

    QVariantList items() const { return itemList_; }
    void setItems(const QVariantList& items);
    const QString& query() const { return query_; }
    void setQuery(const QString& query);
    QuickSearchHitListModel* hits() { return &hits_; }

    // The first hit for the current query as an item map, or an empty map.
    Q_INVOKABLE QVariantMap firstHit() const;
    // The hit with this id as an item map, or an empty map.
    Q_INVOKABLE QVariantMap hit(const QString& id) const;

Q_SIGNALS:
    void itemsChanged();
    void queryChanged();

private:
    void rank();

    QVariantList itemList_;
    QuickSearchIndex index_;
    // The last search's matches, to narrow the next when the query grows.
    QuickSearchMatches lastMatches_;
    QString query_;
    QuickSearchHitListModel hits_;
};

} // namespace mirel::app
