// The in-memory roster: validation, ordering and replacement.
#include <gtest/gtest.h>

#include <thread>

#include "roster/roster.h"

using mirel_server::roster::BotEntry;
using mirel_server::roster::RosterStore;

namespace {
BotEntry bot(std::string id, std::string name) {
    BotEntry e;
    e.id = std::move(id);
    e.name = std::move(name);
    e.handle = e.id;
    return e;
}
} // namespace

TEST(RosterStore, RefusesInvalidEntriesInOrderAndStaysUnchanged) {
    struct Case {
        BotEntry entry;
        const char* message;
    };
    BotEntry group = bot("g", "G");
    group.is_group = true;
    group.member_ids = {"a"};
    const Case cases[] = {
        {bot("   ", "Name"), "id is required"},
        {bot("a", " \t "), "name is required"},
        {bot("", ""), "id is required"},
        {bot("\u3000", "x"), "id is required"},
        {group, "group requires at least 2 members"},
    };
    RosterStore store;
    for (const auto& c : cases) {
        auto r = store.upsert(c.entry);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.message);
    }
    EXPECT_TRUE(store.list().empty());
}

TEST(RosterStore, GroupWithTwoMembersIsStored) {
    RosterStore store;
    BotEntry group = bot("g", "G");
    group.is_group = true;
    group.member_ids = {"a", "a"};
    ASSERT_TRUE(store.upsert(group));
    EXPECT_EQ(store.get("g"), group);
}

TEST(RosterStore, UpsertReplacesInPlaceAndDeleteClosesTheGap) {
    RosterStore store;
    BotEntry a = bot("a", "A");
    a.tags = {"t1", "t2"};
    a.member_ids = {"x", "y"};
    ASSERT_TRUE(store.upsert(a));
    ASSERT_TRUE(store.upsert(bot("b", "B")));
    ASSERT_TRUE(store.upsert(bot("c", "C")));

    BotEntry a2 = bot("a", "A2"); // empty lists replace the old ones
    ASSERT_TRUE(store.upsert(a2));
    auto list = store.list();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], a2);
    EXPECT_EQ(list[1].id, "b");
    EXPECT_EQ(list[2].id, "c");

    EXPECT_FALSE(store.remove("zzz"));
    EXPECT_EQ(store.list().size(), 3u);
    EXPECT_TRUE(store.remove("b"));
    EXPECT_FALSE(store.get("b"));
    list = store.list();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "a");
    EXPECT_EQ(list[1].id, "c");
}

TEST(RosterStore, IdsCompareExactly) {
    RosterStore store;
    ASSERT_TRUE(store.upsert(bot("Bot", "B")));
    EXPECT_FALSE(store.get("bot"));
    EXPECT_FALSE(store.get(" Bot"));
    EXPECT_TRUE(store.get("Bot"));
}

TEST(RosterStore, ConcurrentUpsertsKeepIdsUnique) {
    RosterStore store;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 200; ++i) {
                (void)store.upsert(bot("id" + std::to_string(i % 50), "n" + std::to_string(t)));
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(store.list().size(), 50u);
}

TEST(RosterStore, SerialisesAllEightKeys) {
    BotEntry e = bot("a", "A");
    e.model = "m";
    e.tags = {"x"};
    e.workspace_id = "w";
    auto j = mirel_server::roster::to_json(e);
    EXPECT_EQ(
        j.dump(),
        R"({"handle":"a","id":"a","is_group":false,"member_ids":[],"model":"m","name":"A","tags":["x"],"workspace_id":"w"})");
}
