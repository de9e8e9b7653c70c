// The persisted roster's file against the most the engine reads of it: a
// change is refused exactly when the file it makes would be larger, and
// what was written is read back whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "../support/recording_log_sink.h"
#include "TempDir.h"
#include "qex_base/persisted_roster.h"
#include "text/json_read.h"

using namespace mirel_server::qex_base;
using nlohmann::json;
using RecordingSink = mirel_server::test_support::RecordingLogSink;

namespace {

// Why `method` with `params` is refused, made on a copy of `roster`: its
// own refusal of the params, or a roster file of more than `cap` bytes;
// nullopt when it is not. The outcome the store must give.
std::optional<std::string> refusal(const RosterData& roster, const std::string& method, const json& params,
                                   size_t cap) {
    RosterData copy = roster;
    Mutation m;
    auto reader = mirel_server::json_read::Reader::of(params);
    if (auto r = mutation_for(method)(copy, *reader, m); !r) {
        return r.error();
    }
    if (m.changed && file_bytes(copy) > cap) {
        return "the roster file would be larger than " + std::to_string(cap) + " bytes, the most it reads";
    }
    return std::nullopt;
}

} // namespace

TEST(RosterFileCap, AChangeIsRefusedExactlyWhenTheFileWouldBeTooLargeToRead) {
    mirel::testing::TempDir home;
    const std::filesystem::path file = home.path() / "roster.json";
    constexpr size_t kCap = 12 * 1024;
    auto log = std::make_shared<RecordingSink>();
    auto roster = PersistedRoster::open(file, log, kCap);

    // Changes of every reach, some growing a record in place, some adding
    // records, some shrinking the roster, until the file is near its cap.
    const std::string text(200, '"'); // escaped: twice its bytes in the file
    int refused = 0, accepted = 0;
    for (int i = 0; i < 400; ++i) {
        const std::string id = "b" + std::to_string(i % 37);
        json tags = {text.substr(0, i % 40) + std::to_string(i % 11), "t" + std::to_string(i % 7)};
        struct Change {
            std::string method;
            json params;
        };
        const Change changes[] = {
            {"roster/upsertBot", {{"id", id}, {"name", text.substr(0, i % 150)}, {"tags", tags}}},
            {"roster/upsertWorkspace",
             {{"id", "w" + std::to_string(i % 5)}, {"name", text.substr(0, i % 90)}}},
            {"roster/setBotTags", {{"botId", id}, {"tags", tags}}},
            {"roster/createTag", {{"name", "c" + std::to_string(i) + text.substr(0, i % 60)}}},
            {"roster/upsert",
             {{"id", "g" + std::to_string(i % 4)},
              {"name", "G"},
              {"isGroup", true},
              {"memberIds", {id, "b1", text.substr(0, i % 30)}}}},
            {"roster/renameTag",
             {{"oldName", "t" + std::to_string(i % 7)},
              {"newName", "t" + std::to_string(i % 7) + text.substr(0, 20)}}},
            {"roster/deleteBot", {{"id", "b" + std::to_string((i * 7) % 37)}}},
            {"roster/deleteTag", {{"name", "c" + std::to_string(i - 3) + text.substr(0, (i - 3) % 60)}}},
        };
        const Change& c = changes[i % std::size(changes)];
        const auto expected = refusal(*roster->snapshot(), c.method, c.params, kCap);
        auto done = roster->apply(mutation_for(c.method), c.params);
        ASSERT_EQ(!done, expected.has_value()) << i << " " << c.method << " " << c.params.dump();
        if (!done) {
            EXPECT_EQ(done.error().message, *expected) << i;
            refused += expected->starts_with("the roster file");
        } else {
            ++accepted;
        }
        if (std::filesystem::exists(file)) {
            ASSERT_LE(std::filesystem::file_size(file), kCap) << i;
            ASSERT_EQ(std::filesystem::file_size(file), file_bytes(*roster->snapshot())) << i;
        }
    }
    EXPECT_GT(refused, 20) << std::filesystem::file_size(file);
    EXPECT_GT(accepted, 100);

    // The next engine reads the whole file.
    auto log2 = std::make_shared<RecordingSink>();
    auto again = PersistedRoster::open(file, log2, kCap);
    for (const auto& line : log2->lines()) {
        EXPECT_EQ(line.find("state.file_unreadable"), std::string::npos) << line;
    }
    EXPECT_EQ(to_file(*again->snapshot()), to_file(*roster->snapshot()));
}
