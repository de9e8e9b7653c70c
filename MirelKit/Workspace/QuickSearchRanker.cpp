#include "Workspace/QuickSearchRanker.h"

#include <algorithm>

#include "Seams/TextRules.h"

namespace mirel {

namespace {

// The next code point of `s` at `i` (a lone surrogate stands for itself).
char32_t nextCodePoint(QStringView s, qsizetype& i) {
    const QChar c = s[i++];
    if (c.isHighSurrogate() && i < s.size() && s[i].isLowSurrogate()) {
        return QChar::surrogateToUcs4(c, s[i++]);
    }
    return c.unicode();
}

bool subsequence(QStringView needle, QStringView haystack) {
    qsizetype i = 0;
    qsizetype j = 0;
    if (i >= needle.size()) {
        return true;
    }
    qsizetype mark = i;
    char32_t want = nextCodePoint(needle, mark);
    while (j < haystack.size()) {
        if (nextCodePoint(haystack, j) == want) {
            i = mark;
            if (i >= needle.size()) {
                return true;
            }
            want = nextCodePoint(needle, mark);
        }
    }
    return false;
}

} // namespace

bool QuickSearchRanker::isSubsequence(const QString& needle, const QString& haystack) {
    return subsequence(needle, haystack);
}

quint64 QuickSearchIndex::charMask(QStringView lower) {
    // Letters and digits have a bit each; every other code unit shares one of
    // the remaining 28 with others (a shared bit only filters less).
    quint64 mask = 0;
    for (const QChar c : lower) {
        const char16_t u = c.unicode();
        int bit;
        if (u >= u'a' && u <= u'z') {
            bit = u - u'a';
        } else if (u >= u'0' && u <= u'9') {
            bit = 26 + (u - u'0');
        } else {
            bit = 36 + u % 28;
        }
        mask |= quint64(1) << bit;
    }
    return mask;
}

QuickSearchIndex::QuickSearchIndex(std::vector<QuickSearchItem> items) : items_(std::move(items)) {
    titles_.reserve(items_.size());
    subtitles_.reserve(items_.size());
    masks_.reserve(items_.size());
    for (const QuickSearchItem& item : items_) {
        const QString title = item.title.toLower();
        titles_.emplace_back(lower_.size(), title.size());
        lower_ += title;
        const QString subtitle = item.subtitle.toLower();
        subtitles_.emplace_back(lower_.size(), subtitle.size());
        lower_ += subtitle;
        masks_.emplace_back(charMask(title), charMask(subtitle));
    }
}

namespace {

// A surrogate without its other half: a query holding one may match a text
// in code units where its characters in order do not (half of a pair of
// the text), so that rule's converse breaks for it.
bool hasLoneSurrogate(QStringView s) {
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            ++i;
        } else if (s[i].isSurrogate()) {
            return true;
        }
    }
    return false;
}

// Whether every item matching `lowerQuery` is among `last`'s.
bool narrowsFrom(const QString& lowerQuery, const QuickSearchMatches& last) {
    return !last.query.isEmpty() && !hasLoneSurrogate(lowerQuery) && subsequence(last.query, lowerQuery);
}

} // namespace

size_t QuickSearchRanker::candidateCount(const QString& query, const QuickSearchIndex& index,
                                         const QuickSearchMatches& last) {
    const QString q = text::trimmedWhitespaceAndNewlines(query).toLower();
    return !q.isEmpty() && narrowsFrom(q, last) ? last.indices.size() : index.items().size();
}

std::vector<QuickSearchHit> QuickSearchRanker::search(const QString& query,
                                                      const std::vector<QuickSearchItem>& items, int limit) {
    if (limit < 1) {
        return {};
    }
    return searchIndexed(query, QuickSearchIndex(items), limit);
}

std::vector<QuickSearchHit> QuickSearchRanker::searchIndexed(const QString& query,
                                                             const QuickSearchIndex& index, int limit) {
    QuickSearchMatches none;
    return searchIndexed(query, index, limit, none);
}

std::vector<QuickSearchHit> QuickSearchRanker::searchIndexed(const QString& query,
                                                             const QuickSearchIndex& index, int limit,
                                                             QuickSearchMatches& last) {
    return *searchIndexed(query, index, limit, last, std::stop_token());
}

std::optional<std::vector<QuickSearchHit>>
QuickSearchRanker::searchIndexed(const QString& query, const QuickSearchIndex& index, int limit,
                                 QuickSearchMatches& last, const std::stop_token& stop) {
    // How many items are scored between two looks at `stop`.
    constexpr size_t stopStride = 2048;
    if (stop.stop_requested()) {
        return std::nullopt;
    }
    if (limit < 1) {
        last = {};
        return std::vector<QuickSearchHit>();
    }
    const std::vector<QuickSearchItem>& items = index.items();
    const QString trimmed = text::trimmedWhitespaceAndNewlines(query);
    // (score, index) of every hit; only the best `limit` are ever copied.
    std::vector<std::pair<int, size_t>> scored;
    // What `last` becomes once the search is through.
    QuickSearchMatches next;
    if (trimmed.isEmpty()) {
        scored.reserve(items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            scored.emplace_back(0, i);
        }
    } else {
        const QString q = trimmed.toLower();
        const bool narrows = narrowsFrom(q, last);
        const quint64 wanted = QuickSearchIndex::charMask(q);
        // Without a lone surrogate, a query found in a text (at its start or
        // anywhere) also has its characters in order there.
        const bool plain = !hasLoneSurrogate(q);
        std::vector<size_t> matches;
        const size_t candidates = narrows ? last.indices.size() : items.size();
        for (size_t c = 0; c < candidates; ++c) {
            if (c % stopStride == stopStride - 1 && stop.stop_requested()) {
                return std::nullopt;
            }
            const size_t i = narrows ? last.indices[c] : c;
            // A text lacking a character of the query cannot match it.
            const bool titleMay = (index.titleMask(i) & wanted) == wanted;
            const bool subtitleMay = (index.subtitleMask(i) & wanted) == wanted;
            if (!titleMay && !subtitleMay) {
                continue;
            }
            int score = 0;
            if (titleMay) {
                const QStringView title = index.lowerTitle(i);
                if (plain) {
                    // The characters in order are asked for by all three
                    // rules: a title without them is done with in one pass.
                    if (subsequence(q, title)) {
                        score = title.startsWith(q) ? titlePrefixScore
                                : title.contains(q) ? titleContainsScore
                                                    : titleSubsequenceScore;
                    }
                } else if (title.startsWith(q)) {
                    score = titlePrefixScore;
                } else if (title.contains(q)) {
                    score = titleContainsScore;
                } else if (subsequence(q, title)) {
                    score = titleSubsequenceScore;
                }
            }
            if (score == 0 && subtitleMay) {
                const QStringView subtitle = index.lowerSubtitle(i);
                if ((!plain && subtitle.contains(q)) || subsequence(q, subtitle)) {
                    score = subtitleScore;
                }
            }
            if (score > 0) {
                scored.emplace_back(score, i);
                matches.push_back(i);
            }
        }
        next.query = q;
        next.indices = std::move(matches);
    }
    // Score descending, then rank, then title in the localised order; the
    // index last keeps equal hits in the items' order, as a stable sort would.
    auto before = [&](const std::pair<int, size_t>& a, const std::pair<int, size_t>& b) {
        if (a.first != b.first) {
            return a.first > b.first;
        }
        const QuickSearchItem& x = items[a.second];
        const QuickSearchItem& y = items[b.second];
        if (x.recentRank != y.recentRank) {
            return x.recentRank < y.recentRank;
        }
        const int byTitle = text::localizedStandardCompare(x.title, y.title);
        if (byTitle != 0) {
            return byTitle < 0;
        }
        return a.second < b.second;
    };
    const size_t keep = std::min(scored.size(), static_cast<size_t>(limit));
    if (stop.stop_requested()) {
        return std::nullopt;
    }
    last = std::move(next);
    std::partial_sort(scored.begin(), scored.begin() + std::ptrdiff_t(keep), scored.end(), before);
    std::vector<QuickSearchHit> hits;
    hits.reserve(keep);
    for (size_t k = 0; k < keep; ++k) {
        hits.push_back(QuickSearchHit{items[scored[k].second], scored[k].first});
    }
    return hits;
}

} // namespace mirel
