#include <gtest/gtest.h>

#include <functional>

#include <QDir>

#include "Persistence/UserStatePersistenceStore.h"
#include "StoreTestSupport.h"
#include "TempDir.h"

using namespace mirel;
using namespace mirel::storetest;
using mirel::testing::readFile;
using mirel::testing::writeFile;

namespace {

struct Fixture {
    mirel::testing::TempHome home;
    QString base = QDir::homePath() + "/.mirel";
    std::shared_ptr<InMemoryLogSink> sink = std::make_shared<InMemoryLogSink>();
    UserStatePersistenceStore store{base, 500, sink};

    std::string path(const char* name) const { return (base + "/" + name).toStdString(); }
};

// Position of `needle` in `text`, failing the test when absent.
size_t at(const std::string& text, const std::string& needle) {
    auto p = text.find(needle);
    EXPECT_NE(p, std::string::npos) << needle << " in " << text;
    return p;
}

} // namespace

TEST(UserStateStore, LocationsAndMessageLimit) {
    for (auto [given, kept] : std::vector<std::pair<int64_t, int64_t>>{{0, 1}, {-5, 1}, {1, 1}, {500, 500}}) {
        UserStatePersistenceStore s("/x/.mirel", given);
        EXPECT_EQ(s.maxMessagesPerSession(), kept) << given;
    }
    UserStatePersistenceStore s("/x/.mirel", 500);
    EXPECT_EQ(s.workspacesFileURL(), "/x/.mirel/workspaces.json");
    EXPECT_EQ(s.botNamesFileURL(), "/x/.mirel/bot-names.json");
    EXPECT_EQ(s.botColorsFileURL(), "/x/.mirel/bot-colors.json");
    EXPECT_EQ(s.botTagsFileURL(), "/x/.mirel/bot-tags.json");
    EXPECT_EQ(s.botWorkspacesFileURL(), "/x/.mirel/bot-workspaces.json");
    EXPECT_EQ(s.uiStateFileURL(), "/x/.mirel/ui-state.json");
    EXPECT_EQ(s.transcriptsDirURL(), "/x/.mirel/transcripts");
    EXPECT_FALSE(exists("/x/.mirel")); // construction touches nothing
}

TEST(UserStateStore, MissingFilesReadEmptyWithoutLogging) {
    Fixture f;
    EXPECT_TRUE(f.store.loadWorkspaces().empty());
    EXPECT_TRUE(f.store.loadBotNames().empty());
    EXPECT_TRUE(f.store.loadBotColors().empty());
    EXPECT_EQ(f.store.loadBotTags(), PersistedBotTagsState{});
    EXPECT_TRUE(f.store.loadBotWorkspaces().empty());
    EXPECT_FALSE(f.store.loadUIState().has_value());
    // A folder where a file should be is unreadable, not corrupt.
    QDir().mkpath(f.store.botNamesFileURL());
    EXPECT_TRUE(f.store.loadBotNames().empty());
    EXPECT_TRUE(f.sink->events().empty());
}

TEST(UserStateStore, EmptyUIObjectTakesDefaults) {
    Fixture f;
    writeFile(f.path("ui-state.json"), "{}");
    auto s = f.store.loadUIState();
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(*s, PersistedUIState{});
    EXPECT_EQ(s->previewMode, "rendered");
    EXPECT_FALSE(s->selectedFileID.has_value());
    EXPECT_TRUE(s->activeInspectorID.isEmpty());
    EXPECT_TRUE(f.sink->events().empty());
}

TEST(UserStateStore, CorruptFilesWarnOnceAndStayUntouched) {
    struct Case {
        const char* file;
        std::string content;
        const char* kind;
        std::function<bool(const UserStatePersistenceStore&)> readsEmpty;
    };
    const std::vector<Case> cases = {
        {"ui-state.json", R"({"inspectorTabs":[{"id":"a","kind":"files"}]})", "ui_state",
         [](auto& s) { return !s.loadUIState().has_value(); }},
        {"ui-state.json", "[1,2]", "ui_state", [](auto& s) { return !s.loadUIState().has_value(); }},
        {"ui-state.json", R"({"openFileIDs":"a"})", "ui_state",
         [](auto& s) { return !s.loadUIState().has_value(); }},
        {"bot-tags.json", R"({"customTags":[]})", "bot_tags",
         [](auto& s) { return s.loadBotTags() == PersistedBotTagsState{}; }},
        {"bot-names.json", R"({"b1":3})", "bot_names", [](auto& s) { return s.loadBotNames().empty(); }},
        {"bot-colors.json", R"({"b1":{"hex":"#fff"}})", "bot_colors",
         [](auto& s) { return s.loadBotColors().empty(); }},
        {"bot-workspaces.json", "not json", "bot_workspaces",
         [](auto& s) { return s.loadBotWorkspaces().empty(); }},
        {"workspaces.json", "", "workspaces", [](auto& s) { return s.loadWorkspaces().empty(); }},
        {"workspaces.json", R"([{"id":"w","name":"n"}])", "workspaces",
         [](auto& s) { return s.loadWorkspaces().empty(); }},
        {"workspaces.json", "{\"a\":\"\xff\"}", "workspaces",
         [](auto& s) { return s.loadWorkspaces().empty(); }},
    };
    for (const auto& c : cases) {
        Fixture f;
        writeFile(f.path(c.file), c.content);
        EXPECT_TRUE(c.readsEmpty(f.store)) << c.file << " " << c.content;
        auto events = f.sink->events();
        ASSERT_EQ(events.size(), 1u) << c.content;
        EXPECT_EQ(events[0].level, "WARN");
        EXPECT_EQ(events[0].module, "state.store");
        EXPECT_EQ(events[0].event, "state.corrupt");
        EXPECT_EQ(events[0].fields,
                  (LogFields{{"kind", c.kind}, {"bytes", QString::number(c.content.size())}}));
        EXPECT_EQ(events[0].ts.size(), 20) << events[0].ts.toStdString();
        EXPECT_EQ(readFile(f.path(c.file)), c.content); // a load never rewrites
    }
}

// What a load could not read is never written over: the save (the panel
// state's at quit among them) sets it aside first, once.
TEST(UserStateStore, ASaveSetsACorruptFileAsideFirst) {
    struct Case {
        const char* file;
        std::string content;
        std::function<void(const UserStatePersistenceStore&)> save;
    };
    const std::vector<Case> cases = {
        {"ui-state.json", R"({"openFileIDs":"a"})", [](auto& s) { s.saveUIState(PersistedUIState{}); }},
        {"ui-state.json", "\xff{", [](auto& s) { s.saveUIState(PersistedUIState{}); }},
        {"bot-names.json", R"({"b1":3})",
         [](auto& s) {
             s.saveBotNames({{"b", "Bee"}});
         }},
        {"bot-tags.json", R"({"customTags":[]})", [](auto& s) { s.saveBotTags({}); }},
        {"workspaces.json", R"([{"id":"w","name":"n"}])", [](auto& s) { s.saveWorkspaces({}); }},
    };
    for (const auto& c : cases) {
        Fixture f;
        writeFile(f.path(c.file), c.content);
        c.save(f.store);
        const auto aside = mirel::testing::setAsideCopies(f.path(c.file));
        ASSERT_EQ(aside.size(), 1u) << c.content;
        EXPECT_EQ(readFile(aside[0]), c.content);
        const auto warned = eventsNamed(*f.sink, "state.set_aside");
        ASSERT_EQ(warned.size(), 1u);
        EXPECT_EQ(warned[0].level, "WARN");
        EXPECT_EQ(warned[0].fields,
                  (LogFields{{"file", c.file},
                             {"movedTo", QString::fromStdString(aside[0].filename().string())},
                             {"reason", "undecodable"}}));
        c.save(f.store); // the file is ours now: nothing more goes aside
        EXPECT_EQ(mirel::testing::setAsideCopies(f.path(c.file)).size(), 1u);
    }
}

TEST(UserStateStore, CorruptFileWithoutSinkIsSilentAndNextSaveReplacesIt) {
    mirel::testing::TempHome home;
    const QString base = QDir::homePath() + "/.mirel";
    UserStatePersistenceStore store(base, 10);
    writeFile((base + "/bot-names.json").toStdString(), "{\"x\":1}");
    EXPECT_TRUE(store.loadBotNames().empty());
    store.saveBotNames({{"b", "Bee"}});
    EXPECT_EQ(store.loadBotNames(), (std::map<QString, QString>{{"b", "Bee"}}));
}

TEST(UserStateStore, SavesRoundTripOwnerOnlyWithSortedKeys) {
    for (mode_t mask : {mode_t(022), mode_t(0)}) {
        ScopedUmask umask(mask);
        Fixture f;
        // The base folder and its parents do not exist yet.
        const QString deep = f.base + "/nested/deeper";
        UserStatePersistenceStore store(deep, 500, f.sink);

        PersistedUIState ui;
        ui.openFileIDs = {"file:/b", "file:/a"};
        ui.expandedIDs = {"dir:/z"};
        ui.inspectorTabs = {{"t1", "files", "文件", std::nullopt}, {"t2", "preview", "Readme", "file:/a"}};
        ui.activeInspectorID = "t2";
        ui.previewMode = "source";
        ui.acknowledgedMessageIDByBot = {{"zed", "m2"}, {"abe", "m1"}};
        ui.pinnedBotIDs = {"zed", "abe"};
        ui.currentBotID = "abe";
        store.saveUIState(ui);
        EXPECT_EQ(store.loadUIState(), ui);

        const std::vector<PersistedWorkspaceEntry> ws = {{"w2", "Two", "/tmp/two"}, {"w1", "一", "/tmp/一"}};
        store.saveWorkspaces(ws);
        EXPECT_EQ(store.loadWorkspaces(), ws); // list order kept
        store.saveBotNames({{"b2", "Bo"}, {"b1", "Al"}});
        store.saveBotColors({{"b1", "#112233"}});
        PersistedBotTagsState tags{{"work", "home"}, {{"b1", {"work"}}, {"b0", {}}}};
        store.saveBotTags(tags);
        EXPECT_EQ(store.loadBotTags(), tags);
        store.saveBotWorkspaces({{"b1", "Two"}});
        EXPECT_EQ(store.loadBotWorkspaces(), (std::map<QString, QString>{{"b1", "Two"}}));
        EXPECT_EQ(store.loadBotColors(), (std::map<QString, QString>{{"b1", "#112233"}}));

        for (const char* name : {"ui-state.json", "workspaces.json", "bot-names.json", "bot-colors.json",
                                 "bot-tags.json", "bot-workspaces.json"}) {
            EXPECT_EQ(modeOf(deep + "/" + name), 0600u) << name << " umask " << mask;
        }
        EXPECT_EQ(modeOf(deep), 0700u);
        EXPECT_EQ(modeOf(f.base + "/nested"), 0700u);
        // Only the six files: no temporary file is left behind.
        EXPECT_EQ(QDir(deep).entryList(QDir::Files | QDir::Hidden).size(), 6);

        const std::string uiText = readFile((deep + "/ui-state.json").toStdString());
        EXPECT_LT(at(uiText, "\"acknowledgedMessageIDByBot\""), at(uiText, "\"activeInspectorID\""));
        EXPECT_LT(at(uiText, "\"activeInspectorID\""), at(uiText, "\"expandedIDs\""));
        EXPECT_LT(at(uiText, "\"expandedIDs\""), at(uiText, "\"inspectorTabs\""));
        EXPECT_LT(at(uiText, "\"inspectorTabs\""), at(uiText, "\"openFileIDs\""));
        EXPECT_LT(at(uiText, "\"openFileIDs\""), at(uiText, "\"previewMode\""));
        EXPECT_LT(at(uiText, "\"abe\""), at(uiText, "\"zed\""));
        EXPECT_EQ(uiText.find("selectedFileID"), std::string::npos);
        // Only the second tab has a file.
        EXPECT_EQ(uiText.find("fileID"), uiText.rfind("fileID"));
        EXPECT_NE(uiText.find('\n'), std::string::npos); // indented
        const std::string names = readFile((deep + "/bot-names.json").toStdString());
        EXPECT_LT(at(names, "\"b1\""), at(names, "\"b2\""));
        const std::string tagText = readFile((deep + "/bot-tags.json").toStdString());
        EXPECT_LT(at(tagText, "\"botTags\""), at(tagText, "\"customTags\""));
    }
}

TEST(UserStateStore, SaveReportsFolderFailureAndWritesNothing) {
    Fixture f;
    // A file where the base folder should be.
    writeFile(f.base.toStdString(), "x");
    EXPECT_THROW(f.store.saveBotNames({{"a", "b"}}), std::runtime_error);
    EXPECT_EQ(readFile(f.base.toStdString()), "x");
    EXPECT_TRUE(f.sink->events().empty()); // saves never log
}

TEST(UserStateStore, SelectedFileIsWrittenWhenPresent) {
    Fixture f;
    PersistedUIState ui;
    ui.selectedFileID = "file:/a";
    f.store.saveUIState(ui);
    EXPECT_EQ(f.store.loadUIState()->selectedFileID, std::optional<QString>("file:/a"));
    EXPECT_NE(readFile(f.path("ui-state.json")).find("\"selectedFileID\""), std::string::npos);
    // No current bot: none is written.
    EXPECT_EQ(readFile(f.path("ui-state.json")).find("currentBotID"), std::string::npos);
}
