#pragma once

#include <optional>
#include <stop_token>
#include <vector>

#include <QString>
#include <QStringView>

#include "Protocol/WireEnum.h"

namespace mirel {

enum class QuickSearchCategory { bot, workspace, session, file };

template <> struct EnumTexts<QuickSearchCategory> {
    static constexpr std::string_view name = "quick search category";
    static constexpr std::array<EnumText<QuickSearchCategory>, 4> cases{
        {{QuickSearchCategory::bot, "bot"},
         {QuickSearchCategory::workspace, "workspace"},
         {QuickSearchCategory::session, "session"},
         {QuickSearchCategory::file, "file"}}};
};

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

// Items made ready for searching them many times: their titles and
// subtitles lower-cased once, back to back in one text, so that a search
// reads them in one sweep.
class QuickSearchIndex {
public:
    QuickSearchIndex() = default;
    explicit QuickSearchIndex(std::vector<QuickSearchItem> items);

    const std::vector<QuickSearchItem>& items() const { return items_; }
    QStringView lowerTitle(size_t i) const {
        return QStringView(lower_).mid(titles_[i].first, titles_[i].second);
    }
    QStringView lowerSubtitle(size_t i) const {
        return QStringView(lower_).mid(subtitles_[i].first, subtitles_[i].second);
    }
    // Which characters item `i`'s lower-cased title and subtitle hold, one
    // bit for each of a few groups (see charMask()).
    quint64 titleMask(size_t i) const { return masks_[i].first; }
    quint64 subtitleMask(size_t i) const { return masks_[i].second; }

    // The groups of the characters of `lower`: an item can only match a
    // query whose mask its own mask holds whole, since every rule asks for
    // each of the query's characters somewhere in the title or subtitle.
    static quint64 charMask(QStringView lower);

private:
    std::vector<QuickSearchItem> items_;
    QString lower_;
    std::vector<std::pair<quint64, quint64>> masks_;
    std::vector<std::pair<qsizetype, qsizetype>> titles_;
    std::vector<std::pair<qsizetype, qsizetype>> subtitles_;
};

// What one search over an index matched, to narrow the next one: the rules
// only ever ask for the query's characters in order, so an item that matches
// a query also matches every query whose characters occur in it in order
// (its beginnings, or the query with characters left out anywhere); when the
// next query holds this one's characters in order (typed on at the end or
// in the middle), only these items need looking at.
struct QuickSearchMatches {
    QString query;               // trimmed and lower-cased; empty: nothing kept
    std::vector<size_t> indices; // into the index's items, in order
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
    // The same over items indexed once (a search per keystroke).
    static std::vector<QuickSearchHit> searchIndexed(const QString& query, const QuickSearchIndex& index,
                                                     int limit);
    // The same, looking only at `last`'s items when the query holds the
    // characters of the one it kept in order, and keeping this search's matches there in turn. `last`
    // must come from a search over the same index (or be empty).
    static std::vector<QuickSearchHit> searchIndexed(const QString& query, const QuickSearchIndex& index,
                                                     int limit, QuickSearchMatches& last);
    // The same, given up once `stop` is asked to (a newer query made this
    // one moot): then nothing, and `last` is left as it was.
    static std::optional<std::vector<QuickSearchHit>> searchIndexed(const QString& query,
                                                                    const QuickSearchIndex& index, int limit,
                                                                    QuickSearchMatches& last,
                                                                    const std::stop_token& stop);

    // How many items a search of `query` over `index` looks at when handed
    // `last`: all of them, or only `last`'s when the query narrows its one
    // (what the search's cost goes by).
    static size_t candidateCount(const QString& query, const QuickSearchIndex& index,
                                 const QuickSearchMatches& last);

    // Whether the characters of `needle` occur in `haystack` in order.
    static bool isSubsequence(const QString& needle, const QString& haystack);
};

} // namespace mirel
