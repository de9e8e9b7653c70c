// The runtime settings ("remote.settings.mutate") and the plug-in switches
// ("plugin/toggle") of the qex-base kind: validated, merged, kept on disk.
#include <sys/stat.h>

#include <functional>

#include "EngineTurns.h"
#include "qex_base_support.h"

using namespace qex_test;
using mirel::testing::readFile;
using mirel::testing::writeFile;

class Settings : public QexBaseEngine {};

TEST_F(Settings, APatchIsMergedAndKeptAndWrongTypesAreRefused) {
    const json patch = {{"language", "zh-Hans"},          {"reasoningEffort", "high"},
                        {"approvalPolicy", "always_ask"}, {"autoCompaction", true},
                        {"compactionThreshold", 80},      {"imageOffload", false},
                        {"autoSessionTitle", true},       {"futureKey", {{"nested", 1}}}};
    {
        auto engine = start();
        auto c = engine->connect();
        ASSERT_TRUE(c);
        EXPECT_EQ(call(*c, "remote.settings.mutate", {{"patch", patch}}), json::object());
        // Later patches merge key by key; a null removes a key.
        EXPECT_EQ(
            call(*c, "remote.settings.mutate", {{"patch", {{"language", "en"}, {"futureKey", nullptr}}}}),
            json::object());

        struct Case {
            json params;
            const char* message;
        };
        const Case cases[] = {
            {json::object(), "patch: missing"},
            {{{"patch", "x"}}, "patch: expected an object"},
            {{{"patch", {{"autoCompaction", "yes"}}}}, "patch.autoCompaction: expected a boolean"},
            {{{"patch", {{"compactionThreshold", 0.5}}}},
             "patch.compactionThreshold: expected a whole 64-bit integer"},
            {{{"patch", {{"language", 3}}}}, "patch.language: expected a string"},
        };
        for (const auto& k : cases) {
            json err = callError(*c, "remote.settings.mutate", k.params);
            EXPECT_EQ(err["code"], "INVALID_PARAMS");
            EXPECT_EQ(err["message"], k.message) << k.params.dump();
        }
    }
    json expected = patch;
    expected["language"] = "en";
    expected.erase("futureKey");
    EXPECT_EQ(json::parse(readFile(engineHome() / "remote-settings.json")),
              (json{{"schemaVersion", 1}, {"settings", expected}}));
    EXPECT_EQ(std::filesystem::status(engineHome() / "remote-settings.json").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // The next engine merges into what is kept.
    auto engine = start();
    auto c = engine->connect();
    call(*c, "remote.settings.mutate", {{"patch", {{"imageOffload", true}}}});
    expected["imageOffload"] = true;
    EXPECT_EQ(json::parse(readFile(engineHome() / "remote-settings.json"))["settings"], expected);
}

TEST_F(Settings, PluginSwitchesAreStoredOverAOneShotConnection) {
    auto engine = start();
    for (const json& params :
         {json{{"id", "phone"}, {"enabled", true}}, json{{"id", "web"}, {"enabled", false}},
          json{{"id", "phone"}, {"enabled", false}}}) {
        // The application's one-shot client: one request, one line back.
        auto c = engine->connect();
        ASSERT_TRUE(c);
        c->sendLine(
            json({{"jsonrpc", "2.0"}, {"id", "rpc_plugin"}, {"method", "plugin/toggle"}, {"params", params}})
                .dump());
        auto line = c->readJson();
        ASSERT_TRUE(line);
        EXPECT_EQ(*line, (json{{"id", "rpc_plugin"}, {"jsonrpc", "2.0"}, {"result", {{"ok", true}}}}));
    }
    EXPECT_EQ(json::parse(readFile(engineHome() / "plugins.json")),
              (json{{"plugins", {{"phone", false}, {"web", false}}}, {"schemaVersion", 1}}));

    auto c = engine->connect();
    EXPECT_EQ(callError(*c, "plugin/toggle", {{"id", " "}, {"enabled", true}})["message"], "id is required");
    EXPECT_EQ(callError(*c, "plugin/toggle", {{"id", "x"}, {"enabled", "on"}})["message"],
              "enabled: expected a boolean");
    EXPECT_EQ(callError(*c, "plugin/toggle", {{"id", "x"}})["message"], "enabled: missing");
}

TEST_F(Settings, AnUnreadableSettingsFileIsSetAside) {
    writeFile(engineHome() / "plugins.json", R"({"schemaVersion":2,"plugins":{}})");
    auto engine = start();
    auto c = engine->connect();
    ASSERT_TRUE(c);
    call(*c, "plugin/toggle", {{"id", "phone"}, {"enabled", true}});
    EXPECT_NE(engine->logText().find(R"("module":"qex.settings","event":"state.file_unreadable")"),
              std::string::npos);
    bool aside = false;
    for (const auto& e : std::filesystem::directory_iterator(engineHome())) {
        aside |= e.path().filename().string().starts_with("plugins.json.corrupt-") &&
                 readFile(e.path()) == R"({"schemaVersion":2,"plugins":{}})";
    }
    EXPECT_TRUE(aside);
    EXPECT_EQ(json::parse(readFile(engineHome() / "plugins.json"))["plugins"], (json{{"phone", true}}));
}

TEST_F(Settings, StateFilesThatAreNoRegularFileOrTooLargeAreSetAsideAndTheEngineServes) {
    namespace fs = std::filesystem;
    struct Plant {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    const Plant plants[] = {
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"a dangling link", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "gone", p); }},
        {"a loop of links", [](const fs::path& p) { fs::create_symlink(p, p); }},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"a file beyond the size bound",
         [](const fs::path& p) {
             writeFile(p, "{");
             fs::resize_file(p, 65u * 1024 * 1024); // sparse
         }},
    };
    // Each file with the change that writes it.
    struct File {
        const char* name;
        const char* method;
        json params;
    };
    const File files[] = {
        {"roster.json", "roster/upsertBot", {{"id", "b1"}, {"name", "B"}}},
        {"remote-settings.json", "remote.settings.mutate", {{"patch", {{"language", "en"}}}}},
        {"plugins.json", "plugin/toggle", {{"id", "phone"}, {"enabled", true}}},
    };
    for (const auto& plant : plants) {
        for (const auto& file : files) {
            SCOPED_TRACE(std::string(plant.what) + " as " + file.name);
            fs::remove_all(engineHome());
            fs::create_directories(engineHome());
            plant.make(engineHome() / file.name);
            std::unique_ptr<EngineProcess> engine;
            ASSERT_NO_THROW(engine = start()) << "the engine never served";
            auto c = engine->connect();
            ASSERT_TRUE(c);
            auto r = c->request(file.method, file.params);
            ASSERT_TRUE(r);
            EXPECT_TRUE(r->contains("result")) << r->dump();
            EXPECT_EQ(r->dump().find(home.path().string()), std::string::npos)
                << "an absolute path in " << r->dump();
            EXPECT_NE(engine->logText().find(R"("event":"state.file_unreadable")"), std::string::npos);
            bool aside = false;
            for (const auto& e : fs::directory_iterator(engineHome()))
                aside |= e.path().filename().string().starts_with(std::string(file.name) + ".corrupt-");
            EXPECT_TRUE(aside);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(engineHome() / file.name)));
            EXPECT_LT(mirel::testing::processMemory(engine->process().pid(), "VmHWM"), 512u * 1024 * 1024);
        }
    }
}
