#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include <QDir>

#include <nlohmann/json.hpp>

#include "Layout/JsonFileLayoutStore.h"
#include "Logging/InMemoryLogSink.h"
#include "TempDir.h"

using namespace mirel;
using mirel::testing::readFile;
using mirel::testing::TempDir;
using mirel::testing::TempHome;
using mirel::testing::writeFile;

namespace {

struct Fixture {
    TempDir dir{"lay"};
    std::shared_ptr<InMemoryLogSink> sink = std::make_shared<InMemoryLogSink>();
    std::filesystem::path file = dir / "nested/Mirel/layout.json";
    JsonFileLayoutStore store{QString::fromStdString(file.string()), sink};

    std::vector<LogEvent> records() const { return sink->events(); }
    SplitLayoutState loadFrom(const std::string& text) {
        writeFile(file, text);
        return store.loadState();
    }
};

QString field(const LogEvent& e, const char* key) {
    auto it = e.fields.find(QString::fromLatin1(key));
    return it == e.fields.end() ? QString() : it->second;
}

// The (event, field, reason) of each WARN record, in order.
std::vector<std::tuple<QString, QString, QString>> warnings(const std::vector<LogEvent>& events) {
    std::vector<std::tuple<QString, QString, QString>> out;
    for (const LogEvent& e : events) {
        if (e.level == "WARN") {
            out.emplace_back(e.event, field(e, "field"), field(e, "reason"));
        }
    }
    return out;
}

} // namespace

TEST(JsonFileLayoutStore, RoundTripWritesNineSortedKeysPrettyPrinted) {
    Fixture f;
    SplitLayoutState s;
    s.mode = LayoutMode::ide;
    s.chatLeftWidth = 333.5;
    s.chatRightWidth = 700;
    s.ideLeftWidth = 210;
    s.ideRightWidth = 2900;
    s.leftCollapsed = true;
    s.sidebarGroupOrder = {SidebarGroupKind::workspace, SidebarGroupKind::tag, SidebarGroupKind::time};
    s.sidebarGroup = SidebarGroupKind::time;
    f.store.saveState(s);

    const std::string text = readFile(f.file);
    const char* keys[] = {"chatLeftWidth",  "chatRightWidth", "ideLeftWidth",
                          "ideRightWidth",  "leftCollapsed",  "mode",
                          "rightCollapsed", "sidebarGroup",   "sidebarGroupOrder"};
    size_t last = 0;
    for (const char* k : keys) {
        const size_t at = text.find(std::string("\n  \"") + k + "\":");
        ASSERT_NE(at, std::string::npos) << k << " in\n" << text;
        EXPECT_GT(at, last) << k << " out of order";
        last = at;
    }
    EXPECT_EQ(text.front(), '{');
    EXPECT_NE(text.find("\"ide\""), std::string::npos);

    struct stat st {};
    ASSERT_EQ(::stat(f.file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(f.store.loadState(), s);
    const auto events = f.records();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, "INFO");
    EXPECT_EQ(events[0].module, "layout.store");
    EXPECT_EQ(events[0].event, "loaded");
    EXPECT_FALSE(events[0].ts.isEmpty());
}

TEST(JsonFileLayoutStore, MissingOrUnreadableFileGivesTheDefaultSilently) {
    Fixture f;
    EXPECT_EQ(f.store.loadState(), SplitLayoutState{});
    std::filesystem::create_directories(f.file); // a folder where the file should be
    EXPECT_EQ(f.store.loadState(), SplitLayoutState{});
    EXPECT_TRUE(f.records().empty());
}

TEST(JsonFileLayoutStore, CorruptFilesFallBackWithAWarning) {
    struct Case {
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"{\"mode\": \"ide\",", "decode_failed"},
        {"not json at all", "decode_failed"},
        {"", "decode_failed"},
        {"[\"mode\", \"ide\"]", "decode_failed"},
        {"42", "decode_failed"},
        {"{}", "unrecognized_schema"},
        {"{\"Mode\": \"ide\", \"width\": 300}", "unrecognized_schema"},
    };
    for (const Case& c : cases) {
        Fixture f;
        EXPECT_EQ(f.loadFrom(c.text), SplitLayoutState{}) << c.text;
        const auto events = f.records();
        ASSERT_EQ(events.size(), 1u) << c.text;
        EXPECT_EQ(events[0].level, "WARN");
        EXPECT_EQ(events[0].module, "layout.store");
        EXPECT_EQ(events[0].event, "corrupted_fallback");
        EXPECT_EQ(field(events[0], "reason"), c.reason) << c.text;
        EXPECT_EQ(field(events[0], "bytes"), QString::number(c.text.size())) << c.text;
    }
}

// A file the load fell back from is set aside before the save (at quit)
// replaces it; a usable one is simply replaced.
// A file the load could not use whole (it did not decode, or fields of it
// were there but of the wrong type or value) is set aside before the save
// replaces it; one whose fields only lack some is not.
TEST(JsonFileLayoutStore, ASaveSetsACorruptFileAsideFirst) {
    for (const std::string text :
         {std::string("{\"mode\": \"ide\","), std::string("{}"), std::string("{\"mode\":\"ide\"}"),
          std::string(R"({"mode":"ide","leftCollapsed":"yes"})"), std::string(R"({"chatLeftWidth":"wide"})"),
          std::string(R"({"mode":"ide","sidebarGroupOrder":["time","bogus"]})")}) {
        Fixture f;
        f.loadFrom(text);
        SplitLayoutState state;
        state.leftCollapsed = true;
        f.store.saveState(state);
        EXPECT_EQ(f.store.loadState(), state);
        const auto aside = mirel::testing::setAsideCopies(f.file);
        std::vector<LogEvent> warned;
        for (const auto& e : f.records()) {
            if (e.event == "state.set_aside") {
                warned.push_back(e);
            }
        }
        if (text == "{\"mode\":\"ide\"}") {
            EXPECT_TRUE(aside.empty());
            EXPECT_TRUE(warned.empty());
            continue;
        }
        ASSERT_EQ(aside.size(), 1u) << text;
        EXPECT_EQ(readFile(aside[0]), text);
        ASSERT_EQ(warned.size(), 1u);
        EXPECT_EQ(warned[0].level, "WARN");
        EXPECT_EQ(field(warned[0], "file"), "layout.json");
        EXPECT_EQ(field(warned[0], "movedTo"), QString::fromStdString(aside[0].filename().string()));
    }
}

TEST(JsonFileLayoutStore, UnknownKeysAreIgnoredAndMissingOnesDefaulted) {
    Fixture f;
    const SplitLayoutState s =
        f.loadFrom(R"({"mode": "ide", "ideLeftWidth": 260, "theme": "dark", "x": [1]})");
    SplitLayoutState expected;
    expected.mode = LayoutMode::ide;
    expected.ideLeftWidth = 260;
    EXPECT_EQ(s, expected);
    using W = std::tuple<QString, QString, QString>;
    const std::vector<W> want{
        {"invalid_field", "chatLeftWidth", "missing"},  {"invalid_field", "chatRightWidth", "missing"},
        {"invalid_field", "ideRightWidth", "missing"},  {"invalid_field", "leftCollapsed", "missing"},
        {"invalid_field", "rightCollapsed", "missing"}, {"invalid_field", "sidebarGroupOrder", "missing"},
        {"invalid_field", "sidebarGroup", "missing"},
    };
    EXPECT_EQ(warnings(f.records()), want);
    EXPECT_EQ(f.records().back().event, "loaded");
}

TEST(JsonFileLayoutStore, InvalidFieldsAreDefaultedAndWidthsHeldInRange) {
    Fixture f;
    const SplitLayoutState s = f.loadFrom(R"({
        "mode": "IDE", "chatLeftWidth": 1000, "chatRightWidth": 10, "ideLeftWidth": "wide",
        "ideRightWidth": 99999, "leftCollapsed": "yes", "rightCollapsed": true,
        "sidebarGroupOrder": ["time", "bogus"], "sidebarGroup": 3})");
    SplitLayoutState expected;
    expected.chatLeftWidth = 400;
    expected.chatRightWidth = 300;
    expected.ideRightWidth = 3200;
    expected.rightCollapsed = true;
    EXPECT_EQ(s, expected);
    using W = std::tuple<QString, QString, QString>;
    const std::vector<W> want{
        {"invalid_field", "mode", "invalid_value"},
        {"invalid_field", "ideLeftWidth", "invalid_type"},
        {"invalid_field", "leftCollapsed", "invalid_type"},
        {"invalid_field", "sidebarGroupOrder", "invalid_value"},
        {"invalid_field", "sidebarGroup", "invalid_type"},
    };
    EXPECT_EQ(warnings(f.records()), want);
}

TEST(JsonFileLayoutStore, GroupOrderIsNormalisedOrDefaulted) {
    struct Case {
        const char* order;
        std::vector<SidebarGroupKind> expected;
        size_t warnings;
    };
    using K = SidebarGroupKind;
    const Case cases[] = {
        {R"(["time", "time"])", {K::time, K::tag, K::workspace}, 0},
        {R"(["workspace"])", {K::workspace, K::tag, K::time}, 0},
        {R"([])", {K::tag, K::time, K::workspace}, 0},
        {R"(["time", null])", {K::tag, K::time, K::workspace}, 1},
        {R"(["Time"])", {K::tag, K::time, K::workspace}, 1},
        {R"("time")", {K::tag, K::time, K::workspace}, 1},
    };
    for (const Case& c : cases) {
        Fixture f;
        SplitLayoutState base;
        base.sidebarGroup = K::workspace;
        nlohmann::json j = nlohmann::json::parse(JsonFileLayoutStore::encode(base).toStdString());
        j["sidebarGroupOrder"] = nlohmann::json::parse(c.order);
        const SplitLayoutState s = f.loadFrom(j.dump());
        EXPECT_EQ(s.sidebarGroupOrder, c.expected) << c.order;
        EXPECT_EQ(s.sidebarGroup, K::workspace) << c.order;
        EXPECT_EQ(warnings(f.records()).size(), c.warnings) << c.order;
    }
}

TEST(JsonFileLayoutStore, SaveFailureIsThrownAndLeavesNoFile) {
    TempDir dir("lay");
    writeFile(dir / "blocker", "x");
    JsonFileLayoutStore store(QString::fromStdString((dir / "blocker/layout.json").string()), nullptr);
    EXPECT_THROW(store.saveState(SplitLayoutState{}), std::runtime_error);
    EXPECT_EQ(readFile(dir / "blocker"), "x");
}

TEST(JsonFileLayoutStore, DefaultPathHonoursTheEnvironment) {
    TempHome home;
    const QByteArray old = qgetenv("MIREL_LAYOUT_FILE");
    struct Case {
        const char* value; // nullptr: unset
        QString expected;
    };
    const QString data = QString::fromStdString((home.path() / ".local/share").string());
    const Case cases[] = {
        {nullptr, data + "/Mirel/layout.json"},
        {"", data + "/Mirel/layout.json"},
        {"/srv/x/layout.json", "/srv/x/layout.json"},
        {"rel/l.json", QDir::currentPath() + "/rel/l.json"},
    };
    for (const Case& c : cases) {
        if (c.value) {
            qputenv("MIREL_LAYOUT_FILE", c.value);
        } else {
            qunsetenv("MIREL_LAYOUT_FILE");
        }
        EXPECT_EQ(JsonFileLayoutStore::defaultFilePath(), c.expected) << (c.value ? c.value : "(unset)");
    }
    if (old.isNull()) {
        qunsetenv("MIREL_LAYOUT_FILE");
    } else {
        qputenv("MIREL_LAYOUT_FILE", old);
    }
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".local/share/Mirel"));
}
