#include <algorithm>

#include <gtest/gtest.h>

#include <QList>

#include "Workspace/QuickSearchRanker.h"

using namespace mirel;
using C = QuickSearchCategory;

namespace {

std::vector<std::pair<QString, int>> summary(const std::vector<QuickSearchHit>& hits) {
    std::vector<std::pair<QString, int>> out;
    for (const auto& h : hits) {
        out.emplace_back(h.item.id, h.score);
    }
    return out;
}

} // namespace

TEST(QuickSearchRanker, ScoresTitlePrefixContainsSubsequenceThenSubtitle) {
    const std::vector<QuickSearchItem> items{
        {"sub", "Zeta", "docs/readme", C::file, 0}, // subtitle holds "read"
        {"seq", "Round Each Day", "", C::bot, 0},   // r-e-a-d in order
        {"mid", "The Reader", "", C::bot, 0},       // contains
        {"pre", "README.md", "", C::file, 0},       // prefix, any case
        {"none", "Other", "nothing here", C::workspace, 0},
    };
    const std::vector<std::pair<QString, int>> expected{
        {"pre", 400}, {"mid", 300}, {"seq", 200}, {"sub", 100}};
    EXPECT_EQ(summary(QuickSearchRanker::search("  Read\n", items, 8)), expected);
}

TEST(QuickSearchRanker, TiesGoByRecentRankThenTitle) {
    const std::vector<QuickSearchItem> items{
        {"b10", "bot 10", "", C::bot, 1}, {"b2", "Bot 2", "", C::bot, 1}, {"a", "bot a", "", C::bot, 0},
        {"B2", "bot 2", "", C::bot, 1},   {"z", "zz bot", "", C::bot, 0},
    };
    // prefix hits by rank, then by title in file-manager order (2 before 10,
    // case ignored and equal titles kept in input order); the contains hit last
    const std::vector<std::pair<QString, int>> expected{
        {"a", 400}, {"b2", 400}, {"B2", 400}, {"b10", 400}, {"z", 300}};
    EXPECT_EQ(summary(QuickSearchRanker::search("bot", items, 8)), expected);
}

TEST(QuickSearchRanker, EmptyQueryListsByRecencyWithScoreZero) {
    const std::vector<QuickSearchItem> items{{"c", "Charlie", "", C::bot, 3},
                                             {"a2", "alpha", "", C::file, 1},
                                             {"a1", "Alpha 1", "", C::file, 1},
                                             {"d", "delta", "", C::workspace, 0}};
    const std::vector<std::pair<QString, int>> expected{{"d", 0}, {"a2", 0}, {"a1", 0}};
    EXPECT_EQ(summary(QuickSearchRanker::search(" \t", items, 3)), expected);
}

TEST(QuickSearchRanker, LimitCutsTheList) {
    std::vector<QuickSearchItem> items;
    for (int i = 0; i < 20; ++i) {
        items.push_back({QString::number(i), QString("file %1").arg(i), "", C::file, 20 - i});
    }
    EXPECT_TRUE(QuickSearchRanker::search("file", items, 0).empty());
    EXPECT_TRUE(QuickSearchRanker::search("", items, -5).empty());
    const auto hits = QuickSearchRanker::search("file", items, 8);
    ASSERT_EQ(hits.size(), 8u);
    EXPECT_EQ(hits.front().item.id, "19");
    EXPECT_EQ(hits.back().item.id, "12");
    EXPECT_EQ(QuickSearchRanker::search("file", items, 100).size(), 20u);
    EXPECT_TRUE(QuickSearchRanker::search("q", {}, 8).empty());
}

TEST(QuickSearchRanker, CategoryRawValues) {
    const std::pair<C, const char*> table[] = {
        {C::bot, "bot"}, {C::workspace, "workspace"}, {C::session, "session"}, {C::file, "file"}};
    for (const auto& [c, raw] : table) {
        EXPECT_EQ(rawValue(c), raw);
        EXPECT_EQ(fromRawValue<QuickSearchCategory>(raw), c);
    }
    EXPECT_EQ(fromRawValue<QuickSearchCategory>("Bot"), std::nullopt);
}

// Letters beyond ASCII are lower-cased as text is, characters outside the
// basic plane count whole in a subsequence, and an index built once answers
// each query as a one-off search does.
TEST(QuickSearchRanker, UnicodeTitlesAndTheIndex) {
    const std::vector<QuickSearchItem> items{
        {"umlaut", "ÜBERSICHT.md", "", C::file, 0},
        {"emoji", "a😀b", "", C::file, 1},
        {"kelvin", "\u212A-scale", "", C::file, 2}, // lower-cases to "k-scale"
        {"ascii", "kit", "", C::file, 3},
    };
    EXPECT_EQ(summary(QuickSearchRanker::search("über", items, 8)),
              (std::vector<std::pair<QString, int>>{{"umlaut", 400}}));
    EXPECT_EQ(summary(QuickSearchRanker::search("a😀", items, 8)),
              (std::vector<std::pair<QString, int>>{{"emoji", 400}}));
    EXPECT_EQ(summary(QuickSearchRanker::search("ab", items, 8)),
              (std::vector<std::pair<QString, int>>{{"emoji", 200}}));
    EXPECT_EQ(summary(QuickSearchRanker::search("k", items, 8)),
              (std::vector<std::pair<QString, int>>{{"kelvin", 400}, {"ascii", 400}}));
    const QuickSearchIndex index(items);
    for (const QString q : {"", "k", "s", "ü", "😀", "zz"}) {
        EXPECT_EQ(summary(QuickSearchRanker::searchIndexed(q, index, 3)),
                  summary(QuickSearchRanker::search(q, items, 3)))
            << q.toStdString();
    }
}

TEST(QuickSearchRanker, NarrowingTheLastMatchesFindsWhatAWholeSearchFinds) {
    std::vector<QuickSearchItem> items;
    const char* names[] = {"Readme.md", "reader.py", "Round Each Day", "main.cpp", "Über", "RÉSUMÉ", "road"};
    for (int i = 0; i < 70; ++i) {
        items.push_back({QString::number(i), QString::fromUtf8(names[i % 7]) + QString::number(i % 5),
                         i % 3 ? QStringLiteral("docs/readme") : QStringLiteral("src/app"), C::file, i % 4});
    }
    const QuickSearchIndex index(items);
    // Typed one key after another: growing, shrinking, changed, cleared.
    const std::vector<std::vector<QString>> sequences{
        {"r", "re", "rea", "read", "readm", "readme"},
        {"R", "Re", "rE", "rea", "re", "r", "ro", "roa"},
        {"re", " re", "re ", "red", "", "r", "rx", "rxq"},
        {"ü", "üb", "über", "é", "és", "résumé"},
        {"d", "do", "doc", "docs/", "docs/r", "s", "sr", "src"},
        {"4", "43", "3", "main", "main.", "main.cpp0"},
        // Keys typed in the middle or at the front, and taken out there.
        {"rd", "rad", "read", "reamd", "readme", "rdme", "rme", "xrme"},
        {"mc", "mac", "mai.c", "main.cpp", "an.cpp", "man.cp", "a"},
    };
    for (const auto& typed : sequences) {
        QuickSearchMatches last;
        for (const QString& q : typed) {
            for (int limit : {3, 1000}) {
                QuickSearchMatches copy = last;
                EXPECT_EQ(summary(QuickSearchRanker::searchIndexed(q, index, limit, copy)),
                          summary(QuickSearchRanker::searchIndexed(q, index, limit)))
                    << q.toStdString() << " limit " << limit;
            }
            (void)QuickSearchRanker::searchIndexed(q, index, 3, last);
        }
    }
}

namespace {

// The rules read straight, item by item, as a check on the index's shortcuts.
std::vector<std::pair<QString, int>> plainRanking(const QString& query,
                                                  const std::vector<QuickSearchItem>& items) {
    const QString q = query.trimmed().toLower();
    auto inOrder = [](const QString& needle, const QString& hay) {
        const QList<uint> n = needle.toUcs4();
        const QList<uint> h = hay.toUcs4();
        qsizetype at = 0;
        for (uint c : h) {
            if (at < n.size() && n[at] == c) {
                ++at;
            }
        }
        return at == n.size();
    };
    std::vector<std::pair<int, size_t>> scored;
    for (size_t i = 0; i < items.size(); ++i) {
        const QString title = items[i].title.toLower();
        const QString subtitle = items[i].subtitle.toLower();
        int score = title.startsWith(q) ? 400 : title.contains(q) ? 300 : inOrder(q, title) ? 200 : 0;
        if (score == 0 && (subtitle.contains(q) || inOrder(q, subtitle))) {
            score = 100;
        }
        if (score > 0) {
            scored.emplace_back(score, i);
        }
    }
    std::stable_sort(scored.begin(), scored.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) {
            return a.first > b.first;
        }
        return items[a.second].recentRank < items[b.second].recentRank;
    });
    std::vector<std::pair<QString, int>> out;
    for (const auto& [score, i] : scored) {
        out.emplace_back(items[i].id, score);
    }
    return out;
}

} // namespace

// Letters, digits, punctuation and characters beyond them (which share
// groups of the index's character filter) rank as the rules say, whether
// a search looks at every item or narrows the last one's.
TEST(QuickSearchRanker, IndexedAndNarrowedSearchesRankAsThePlainRules) {
    std::vector<QuickSearchItem> items;
    const char* titles[] = {"alpha_1.py", "Beta-2.md", "gamma 3",  "ΔELTA.txt",
                            "日本語.md",  "a😀z",       "q\u0451r", "{x}"};
    const char* subtitles[] = {"w / src",  "w / docs", "",        "w / net / ΔELTA",
                               "w / 日本", "",         "w / kit", "w / app"};
    for (int i = 0; i < 64; ++i) {
        // Every rank differs, so that ties never go to the titles.
        items.push_back({QString::number(i), QString::fromUtf8(titles[i % 8]) + QString::number(i),
                         QString::fromUtf8(subtitles[(i / 8) % 8]), C::file, (i * 7) % 64});
    }
    const QuickSearchIndex index(items);
    const std::vector<QString> typed{"a",  "al", "a_",    "a_1", "ap",  "w", "w/", "w / k",
                                     "δ",  "δe", "δel.t", "日",  "日m", "😀", "a😀", "{",
                                     "{}", "-",  "b-2",   "3a",  "zz",  "Ё", "q"};
    QuickSearchMatches last;
    for (const QString& q : typed) {
        const auto expected = plainRanking(q, items);
        EXPECT_EQ(summary(QuickSearchRanker::searchIndexed(q, index, 1000)), expected) << q.toStdString();
        EXPECT_EQ(summary(QuickSearchRanker::searchIndexed(q, index, 1000, last)), expected)
            << q.toStdString();
    }
    // Half of a surrogate pair typed alone finds the pairs it is half of,
    // in code units; a narrowed search after it finds what a whole one does.
    const QString high(QChar(0xD83D));
    const QString low(QChar(0xDE00));
    const std::vector<QString> halves{low + "1", low + "z1", "a",       "a" + high, "a😀",
                                      "a😀z",     low,        low + "z", "z",        high + low + "z"};
    QuickSearchMatches kept;
    for (const QString& q : halves) {
        const auto whole = summary(QuickSearchRanker::searchIndexed(q, index, 1000));
        EXPECT_EQ(summary(QuickSearchRanker::searchIndexed(q, index, 1000, kept)), whole) << q.size();
    }
    EXPECT_FALSE(QuickSearchRanker::search(low, items, 1000).empty());
}

// A search asked to stop gives nothing and keeps the matches it was handed,
// so the next search narrows from them as if the stopped one never ran.
TEST(QuickSearchRanker, AStoppedSearchGivesNothingAndKeepsTheLastMatches) {
    std::vector<QuickSearchItem> items;
    for (int i = 0; i < 10'000; ++i) {
        items.push_back({QString::number(i), QString("file %1.txt").arg(i), "src", C::file, i});
    }
    const QuickSearchIndex index(items);
    QuickSearchMatches last;
    (void)QuickSearchRanker::searchIndexed("fi", index, 8, last);
    const QuickSearchMatches kept = last;
    std::stop_source stop;
    stop.request_stop();
    for (const QString q : {"", "fil", "zz"}) {
        EXPECT_EQ(QuickSearchRanker::searchIndexed(q, index, 8, last, stop.get_token()), std::nullopt);
        EXPECT_EQ(last.query, kept.query);
        EXPECT_EQ(last.indices, kept.indices);
    }
    const auto running =
        QuickSearchRanker::searchIndexed("file 12", index, 8, last, std::stop_source().get_token());
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(summary(*running), summary(QuickSearchRanker::search("file 12", items, 8)));
    EXPECT_EQ(last.query, "file 12");
}
