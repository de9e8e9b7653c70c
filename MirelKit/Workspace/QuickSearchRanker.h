#pragma once

#include <optional>
#include <vector>

#include <QString>

namespace mirel {

enum class QuickSearchCategory { bot, workspace, session, file };

QString quickSearchCategoryRawValue(QuickSearchCategory category);
std::optional<QuickSearchCategory> quickSearchCategoryFromRawValue(const QString& raw);

struct QuickSearchItem {
    QString id;
    QString title;
    QString subtitle;
    QuickSearchCategory category = QuickSearchCategory::bot;
    int recentRank = 0; // lower ranks sort first

    friend bool operator==(const QuickSearchItem&, const QuickSearchItem&) = default;
};

struct QuickSearchHit {
    QuickSearchItem item;
    int score = 0;

    friend bool operator==(const QuickSearchHit&, const QuickSearchHit&) = default;
};

struct QuickSearchRanker {
    static constexpr int titlePrefixScore = 400;
    static constexpr int titleContainsScore = 300;
    static constexpr int titleSubsequenceScore = 200;
    static constexpr int subtitleScore = 100;

    // At most `limit` hits, best first; a blank query lists the items by
    // recency with score 0.
    static std::vector<QuickSearchHit> search(const QString& query, const std::vector<QuickSearchItem>& items,
                                              int limit);

    // Whether the characters of `needle` occur in `haystack` in order.
    static bool isSubsequence(const QString& needle, const QString& haystack);
};

} // namespace mirel
