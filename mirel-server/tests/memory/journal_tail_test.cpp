// Reading the journal's tail back to a known revision gives what a full
// forward read filtered by revision gives.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../support/memory_support.h"
#include "TempDir.h"
#include "memory/store/journal.h"

namespace mirel_server::memory {
namespace {

using mirel::testing::readFile;
using mirel::testing::TempDir;
using mirel::testing::writeFile;

JournalRecord record(const std::string& scope, const std::string& target, uint64_t rev, std::string text) {
    JournalRecord r;
    r.id = "j_" + scope + target + std::to_string(rev);
    r.ts = "2025-01-01T09:00:00+08:00";
    r.scope = scope;
    r.target_id = target;
    r.actor = "user";
    r.op = "add";
    r.entry_id = "mem_" + target + std::to_string(rev);
    r.after = text + " [id: " + r.entry_id + "; source: user; added: " + r.ts + "]";
    r.rev_before = rev - 1;
    r.rev_after = rev;
    return r;
}

// What the delta block wants, the long way: of every record of the scope
// (a full forward read), those after the revision, the newest `limit`.
std::vector<JournalRecord> expected(const std::vector<JournalRecord>& all, uint64_t after, uint64_t limit) {
    std::vector<JournalRecord> out;
    for (auto& r : all) {
        if (r.rev_after > after) {
            out.push_back(r);
        }
    }
    if (limit > 0 && out.size() > limit) {
        out.erase(out.begin(), out.end() - static_cast<ptrdiff_t>(limit));
    }
    return out;
}

TEST(JournalTail, MatchesAFilteredForwardRead) {
    TempDir dir("jt");
    std::mt19937 rng(3);
    std::map<std::string, uint64_t> revs;
    const std::vector<std::pair<std::string, std::string>> scopes = {
        {"bot", "b1"}, {"bot", "b2"}, {"team", "team"}};
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        auto [scope, target] = scopes[rng() % scopes.size()];
        uint64_t rev = ++revs[scope + target];
        // Now and then a line longer than the reading block.
        std::string body = i % 997 == 5 ? std::string(150000, 'l') : "entry " + std::to_string(i);
        text += *journal_line(record(scope, target, rev, body));
        if (i == 1500) {
            text += "\n   \n";
        }
    }
    text.pop_back(); // no final line feed
    writeFile(dir.path() / kJournalFile, text);

    for (auto [scope, target] : scopes) {
        const uint64_t top = revs[scope + target];
        auto all = read_journal_file(dir.path(), scope, target, 0);
        ASSERT_TRUE(all) << all.error().display();
        ASSERT_EQ(all->size(), top);
        for (uint64_t after : {uint64_t{0}, uint64_t{5}, top / 2, top - 1, top, top + 10}) {
            for (uint64_t limit : {uint64_t{0}, uint64_t{1}, uint64_t{3}, uint64_t{10000}}) {
                auto got = read_journal_after(dir.path(), scope, target, after, limit);
                ASSERT_TRUE(got) << got.error().display();
                EXPECT_EQ(*got, expected(*all, after, limit))
                    << target << " after=" << after << " limit=" << limit;
            }
        }
    }
    auto none = read_journal_after(dir.path(), "group", "g1", 0, 0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(JournalTail, ReadsNoFurtherBackThanItNeeds) {
    TempDir dir("jt2");
    std::string text = "not a record\n";
    for (uint64_t rev = 1; rev <= 4; ++rev) {
        text += *journal_line(record("bot", "b1", rev, "x"));
    }
    writeFile(dir.path() / kJournalFile, text);
    // The damaged line lies before revision 2: never reached.
    auto tail = read_journal_after(dir.path(), "bot", "b1", 2, 0);
    ASSERT_TRUE(tail) << tail.error().display();
    ASSERT_EQ(tail->size(), 2u);
    EXPECT_EQ((*tail)[0].rev_after, 3u);
    // Reading all the way back meets it and passes over it as the forward
    // read does.
    auto all = read_journal_after(dir.path(), "bot", "b1", 0, 0);
    ASSERT_TRUE(all) << all.error().display();
    EXPECT_EQ(*all, *read_journal_file(dir.path(), "bot", "b1", 0));
    EXPECT_EQ(all->size(), 4u);

    TempDir empty("jt3");
    auto missing = read_journal_after(empty.path(), "bot", "b1", 0, 0);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->empty());
}

} // namespace
} // namespace mirel_server::memory
