#include "Workspace/QuickSearchRanker.h"

#include <algorithm>

#include "Foundation/TextRules.h"

namespace mirel {

QString quickSearchCategoryRawValue(QuickSearchCategory category) {
    switch (category) {
    case QuickSearchCategory::bot:
        return QStringLiteral("bot");
    case QuickSearchCategory::workspace:
        return QStringLiteral("workspace");
    case QuickSearchCategory::session:
        return QStringLiteral("session");
    case QuickSearchCategory::file:
        return QStringLiteral("file");
    }
    return {};
}

std::optional<QuickSearchCategory> quickSearchCategoryFromRawValue(const QString& raw) {
    for (auto c : {QuickSearchCategory::bot, QuickSearchCategory::workspace, QuickSearchCategory::session,
                   QuickSearchCategory::file}) {
        if (quickSearchCategoryRawValue(c) == raw) {
            return c;
        }
    }
    return std::nullopt;
}

bool QuickSearchRanker::isSubsequence(const QString& needle, const QString& haystack) {
    const std::u32string n = needle.toStdU32String();
    const std::u32string h = haystack.toStdU32String();
    size_t i = 0;
    for (size_t j = 0; i < n.size() && j < h.size(); ++j) {
        if (n[i] == h[j]) {
            ++i;
        }
    }
    return i == n.size();
}

std::vector<QuickSearchHit> QuickSearchRanker::search(const QString& query,
                                                      const std::vector<QuickSearchItem>& items, int limit) {
    if (limit < 1) {
        return {};
    }
    const QString trimmed = text::trimmedWhitespaceAndNewlines(query);
    std::vector<QuickSearchHit> hits;
    if (trimmed.isEmpty()) {
        for (const QuickSearchItem& item : items) {
            hits.push_back(QuickSearchHit{item, 0});
        }
    } else {
        const QString q = trimmed.toLower();
        for (const QuickSearchItem& item : items) {
            const QString title = item.title.toLower();
            int score = 0;
            if (title.startsWith(q)) {
                score = titlePrefixScore;
            } else if (title.contains(q)) {
                score = titleContainsScore;
            } else if (isSubsequence(q, title)) {
                score = titleSubsequenceScore;
            } else {
                const QString subtitle = item.subtitle.toLower();
                if (subtitle.contains(q) || isSubsequence(q, subtitle)) {
                    score = subtitleScore;
                }
            }
            if (score > 0) {
                hits.push_back(QuickSearchHit{item, score});
            }
        }
    }
    std::stable_sort(hits.begin(), hits.end(), [](const QuickSearchHit& a, const QuickSearchHit& b) {
        if (a.score != b.score) {
            return a.score > b.score;
        }
        if (a.item.recentRank != b.item.recentRank) {
            return a.item.recentRank < b.item.recentRank;
        }
        return text::localizedStandardCompare(a.item.title, b.item.title) < 0;
    });
    if (hits.size() > static_cast<size_t>(limit)) {
        hits.resize(static_cast<size_t>(limit));
    }
    return hits;
}

} // namespace mirel
