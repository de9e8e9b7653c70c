#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Logging/InMemoryLogSink.h"
#include "Protocol/MirelErrorCode.h"
#include "Settings/ModelAndPresetStore.h"
#include "SettingsTestSupport.h"
#include "TempDir.h"

using namespace mirel;
namespace fs = std::filesystem;
using mirel::settings_test::codeOf;
using mirel::settings_test::q;
using mirel::testing::readFile;
using mirel::testing::writeFile;

namespace {

CatalogModel customModel(const QString& id, const QString& name = "Custom") {
    return CatalogModel{id,
                        name,
                        "openai",
                        "https://api.example.test/v1",
                        "gpt-x",
                        ModelAPIProtocol::openaiResponses,
                        "OPENAI_API_KEY",
                        false};
}

AgentPreset customPreset(const QString& id, const QString& name = "Mine") {
    return AgentPreset{id, name, "prompt", 0.5, "Tarnwell-M5-Pro", false};
}

std::vector<LogEvent> eventsNamed(const InMemoryLogSink& sink, const QString& event) {
    std::vector<LogEvent> out;
    for (const auto& e : sink.events()) {
        if (e.event == event) {
            out.push_back(e);
        }
    }
    return out;
}

std::vector<QString> ids(const std::vector<AgentPreset>& list) {
    std::vector<QString> out;
    for (const auto& p : list) {
        out.push_back(p.id);
    }
    return out;
}

} // namespace

TEST(ModelCatalogStore, WithoutAFileListsTheBuiltinsAndWritesNothing) {
    mirel::testing::TempDir dir;
    ModelCatalogStore store(q(dir / "models.json"));
    const auto all = store.allModels();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all, ModelCatalogStore::builtins());
    EXPECT_EQ(all[0].id, "tarnwell-lite");
    EXPECT_EQ(all[0].displayName, "Tarnwell-M5.1-Lite");
    EXPECT_EQ(all[1].modelId, "tarnwell-m5-pro");
    for (const auto& m : all) {
        EXPECT_TRUE(m.isBuiltin);
        EXPECT_EQ(m.provider, "tarnwell");
        EXPECT_EQ(m.baseURL, TarnwellService::defaultBaseURL());
        EXPECT_FALSE(m.apiKeyEnvName.has_value());
    }
    EXPECT_EQ(store.displayNames(), (std::vector<QString>{"Tarnwell-M5.1-Lite", "Tarnwell-M5-Pro"}));
    EXPECT_FALSE(fs::exists(dir / "models.json"));

    AgentPresetStore presets(q(dir / "presets.json"));
    EXPECT_EQ(ids(presets.allPresets()), (std::vector<QString>{"std", "creative", "strict"}));
    EXPECT_EQ(presets.allPresets()[0].temperature, 0.7);
    EXPECT_EQ(presets.allPresets()[0].defaultModel, "Tarnwell-M5.1-Lite");
    EXPECT_FALSE(fs::exists(dir / "presets.json"));
}

TEST(ModelCatalogStore, UpsertGeneratesBlankIdsAndKeepsOthersVerbatim) {
    mirel::testing::TempDir dir;
    ModelCatalogStore store(q(dir / "models.json"));
    AgentPresetStore presets(q(dir / "presets.json"));
    const QRegularExpression modelId("^custom-[0-9A-F]{8}$");
    const QRegularExpression presetId("^preset-[0-9A-F]{8}$");
    for (const QString& blank : {QString(), QString(" \n\t "), QString::fromUtf8("\u3000")}) {
        const auto m = store.upsertCustom(customModel(blank));
        EXPECT_TRUE(modelId.match(m.id).hasMatch()) << m.id.toStdString();
        const auto p = presets.upsert(customPreset(blank));
        EXPECT_TRUE(presetId.match(p.id).hasMatch()) << p.id.toStdString();
    }
    EXPECT_EQ(store.upsertCustom(customModel(" a ")).id, " a ");
    EXPECT_EQ(presets.upsert(customPreset(" a ")).id, " a ");
    EXPECT_EQ(store.allModels().size(), 2u + 4u);
    EXPECT_EQ(presets.allPresets().size(), 3u + 4u);
}

TEST(ModelCatalogStore, UpsertReplacesInPlaceAndNeverStoresABuiltinFlag) {
    mirel::testing::TempDir dir;
    ModelCatalogStore store(q(dir / "models.json"));
    store.upsertCustom(customModel("one", "First"));
    store.upsertCustom(customModel("two", "Second"));
    auto changed = customModel("one", "First again");
    changed.isBuiltin = true;
    const auto stored = store.upsertCustom(changed);
    EXPECT_FALSE(stored.isBuiltin);
    const auto all = store.allModels();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2].id, "one");
    EXPECT_EQ(all[2].displayName, "First again");
    EXPECT_FALSE(all[2].isBuiltin);
    EXPECT_EQ(all[3].id, "two");
}

TEST(ModelCatalogStore, FileRoundTripsThroughANewStore) {
    mirel::testing::TempDir dir;
    const auto path = dir / "nested" / "models.json";
    std::vector<CatalogModel> written;
    {
        ModelCatalogStore store(q(path));
        written.push_back(store.upsertCustom(customModel("with-key", "名字 with key")));
        auto noKey = customModel("", "No key");
        noKey.apiKeyEnvName.reset();
        noKey.apiProtocol = ModelAPIProtocol::googleGenerativeAI;
        written.push_back(store.upsertCustom(noKey));
    }
    const auto json = nlohmann::json::parse(readFile(path));
    ASSERT_TRUE(json.is_array());
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[0]["apiKeyEnvName"], "OPENAI_API_KEY");
    EXPECT_FALSE(json[1].contains("apiKeyEnvName"));
    EXPECT_EQ(json[1]["apiProtocol"], "google-generative-ai");
    EXPECT_EQ(json[0]["isBuiltin"], false);
    EXPECT_EQ(readFile(path).find('\n'), std::string::npos) << "written compact";

    ModelCatalogStore reread(q(path));
    const auto all = reread.allModels();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(std::vector<CatalogModel>(all.begin() + 2, all.end()), written);
}

TEST(ModelCatalogStore, ReadingAppliesDefaultsAndLeavesOutWhatDoesNotDecode) {
    const QString base = "http://127.0.0.1:9/svc";
    struct Case {
        const char* name;
        std::string file;
        size_t customCount;
    };
    const Case cases[] = {
        {"defaults for address and style",
         R"([{"id":"a","displayName":"A","provider":"p","modelId":"m","isBuiltin":true,"extra":1}])", 1},
        {"null optional key counts as absent",
         R"([{"id":"a","displayName":"A","provider":"p","modelId":"m","apiKeyEnvName":null,"baseURL":null}])",
         1},
        {"unknown wire style",
         R"([{"id":"a","displayName":"A","provider":"p","modelId":"m","apiProtocol":"openai"}])", 0},
        {"wire style with other capitals",
         R"([{"id":"a","displayName":"A","provider":"p","modelId":"m","apiProtocol":"OpenAI-Completions"}])",
         0},
        {"required key missing", R"([{"id":"a","displayName":"A","modelId":"m"}])", 0},
        {"required key null", R"([{"id":"a","displayName":null,"provider":"p","modelId":"m"}])", 0},
        {"wrong type", R"([{"id":1,"displayName":"A","provider":"p","modelId":"m"}])", 0},
        {"one bad entry leaves the others",
         R"([{"id":"b"},{"id":"a","displayName":"A","provider":"p","modelId":"m"}])", 1},
        {"not an array", R"({"id":"a"})", 0},
        {"element not an object", R"(["a"])", 0},
        {"not JSON", "[{", 0},
        {"empty file", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mirel::testing::TempDir dir;
        writeFile(dir / "models.json", c.file);
        ModelCatalogStore store(q(dir / "models.json"), base);
        const auto all = store.allModels();
        ASSERT_EQ(all.size(), 2u + c.customCount);
        EXPECT_EQ(all[0].baseURL, base) << "built-ins follow the service address";
        if (c.customCount == 1) {
            EXPECT_EQ(all[2].baseURL, base);
            EXPECT_EQ(all[2].apiProtocol, ModelAPIProtocol::openaiCompletions);
            EXPECT_FALSE(all[2].apiKeyEnvName.has_value());
            EXPECT_FALSE(all[2].isBuiltin);
        }
        // The file is left as it was until the store changes something.
        EXPECT_EQ(readFile(dir / "models.json"), c.file);
    }
}

// An entry this version cannot read (a newer one wrote it, or a hand edit
// broke it) neither hides the user's other entries nor is lost when the
// store next writes the file.
TEST(ModelCatalogStore, AnUnreadableEntryIsKeptThroughWrites) {
    mirel::testing::TempDir dir;
    writeFile(dir / "models.json",
              R"([{"id":"a","displayName":"A","provider":"p","modelId":"m"},)"
              R"({"id":"future","displayName":"F","provider":"p","modelId":"f","apiProtocol":"quantum"}])");
    ModelCatalogStore store(q(dir / "models.json"));
    ASSERT_EQ(store.allModels().size(), 3u);
    store.upsertCustom(customModel("c"));
    store.deleteCustom("a");
    const auto file = nlohmann::json::parse(readFile(dir / "models.json"));
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(file[0]["id"], "c");
    EXPECT_EQ(file[1]["id"], "future");
    EXPECT_EQ(file[1]["apiProtocol"], "quantum");

    writeFile(
        dir / "presets.json",
        R"([{"id":"x","name":"X"},)"
        R"({"id":"p1","name":"P","systemPrompt":"s","temperature":1,"defaultModel":"M","isBuiltin":false}])");
    AgentPresetStore presets(q(dir / "presets.json"));
    ASSERT_EQ(presets.allPresets().size(), 4u);
    presets.upsert(customPreset("p2"));
    const auto presetFile = nlohmann::json::parse(readFile(dir / "presets.json"));
    ASSERT_EQ(presetFile.size(), 3u);
    EXPECT_EQ(presetFile[0]["id"], "p1");
    EXPECT_EQ(presetFile[1]["id"], "p2");
    EXPECT_EQ(presetFile[2], nlohmann::json::parse(R"({"id":"x","name":"X"})"));
}

// A file that could not be read whole goes aside, once, before the first
// write replaces it; a file read whole never does.
TEST(ModelCatalogStore, AFileNotReadWholeIsSetAsideBeforeTheFirstWrite) {
    struct Case {
        std::string models, presets;
        const char* reason;
    };
    const std::string goodModel = R"({"id":"a","displayName":"A","provider":"p","modelId":"m"})";
    const std::string goodPreset =
        R"({"id":"p1","name":"P","systemPrompt":"s","temperature":1,"defaultModel":"M","isBuiltin":false})";
    const std::vector<Case> cases = {
        {"[" + goodModel + R"(,{"id":"b"}])", "[" + goodPreset + R"(,{"id":"b"}])", "unreadable_entries:1"},
        {R"({"id":"a"})", R"({"id":"a"})", "undecodable"},
        {"[{", "[{", "undecodable"},
        {"[" + goodModel + "]", "[" + goodPreset + "]", nullptr},
    };
    for (const auto& c : cases) {
        mirel::testing::TempDir dir;
        const fs::path models = dir / "models.json";
        const fs::path presets = dir / "presets.json";
        writeFile(models, c.models);
        writeFile(presets, c.presets);
        auto sink = std::make_shared<InMemoryLogSink>();
        ModelCatalogStore modelStore(q(models), TarnwellService::defaultBaseURL(), sink);
        AgentPresetStore presetStore(q(presets), sink);
        EXPECT_TRUE(mirel::testing::setAsideCopies(models).empty()); // reading sets nothing aside
        modelStore.upsertCustom(customModel("c"));
        modelStore.upsertCustom(customModel("d"));
        presetStore.upsert(customPreset("p"));
        for (const auto& [file, text] : {std::pair{models, c.models}, std::pair{presets, c.presets}}) {
            const auto aside = mirel::testing::setAsideCopies(file);
            if (!c.reason) {
                EXPECT_TRUE(aside.empty()) << text;
                continue;
            }
            ASSERT_EQ(aside.size(), 1u) << text;
            EXPECT_EQ(readFile(aside[0]), text);
        }
        const auto warned = eventsNamed(*sink, "state.set_aside");
        if (c.reason) {
            ASSERT_EQ(warned.size(), 2u) << c.models;
            EXPECT_EQ(warned[0].fields.at("file"), "models.json");
            EXPECT_EQ(warned[0].fields.at("reason"), c.reason);
            EXPECT_EQ(warned[1].fields.at("file"), "presets.json");
        } else {
            EXPECT_TRUE(warned.empty());
        }
    }
}

TEST(ModelCatalogStore, DuplicateNamesAreListedAndTheBuiltinComesFirst) {
    mirel::testing::TempDir dir;
    ModelCatalogStore store(q(dir / "models.json"));
    store.upsertCustom(customModel("", "Tarnwell-M5.1-Lite"));
    const auto names = store.displayNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), QString("Tarnwell-M5.1-Lite")), 2);
    const auto all = store.allModels();
    const auto first = std::find_if(
        all.begin(), all.end(), [](const CatalogModel& m) { return m.displayName == "Tarnwell-M5.1-Lite"; });
    EXPECT_TRUE(first->isBuiltin);
}

TEST(ModelCatalogStore, DeleteRewritesEvenWhenNothingMatched) {
    mirel::testing::TempDir dir;
    const auto path = dir / "models.json";
    ModelCatalogStore store(q(path));
    store.upsertCustom(customModel("x"));
    store.upsertCustom(customModel("y"));
    store.upsertCustom(customModel("x"));
    store.deleteCustom("x");
    ASSERT_EQ(store.allModels().size(), 3u);
    EXPECT_EQ(store.allModels()[2].id, "y");

    fs::remove(path);
    store.deleteCustom("tarnwell-lite");
    EXPECT_EQ(store.allModels().size(), 3u);
    EXPECT_EQ(store.allModels()[0].id, "tarnwell-lite");
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(nlohmann::json::parse(readFile(path)).size(), 1u);
}

TEST(ModelCatalogStore, AFailedWriteThrowsAndKeepsTheChangeInMemory) {
    mirel::testing::TempDir dir;
    writeFile(dir / "blocker", "a file where the folder should be");
    ModelCatalogStore store(q(dir / "blocker" / "models.json"));
    EXPECT_THROW(store.upsertCustom(customModel("kept")), std::runtime_error);
    ASSERT_EQ(store.allModels().size(), 3u);
    EXPECT_EQ(store.allModels()[2].id, "kept");
}

// The file is swapped in by one rename: a reader racing the writer always
// finds a complete list, never a missing or partial file.
TEST(ModelCatalogStore, ReadersNeverSeeAMissingOrPartialFile) {
    mirel::testing::TempDir dir;
    const auto path = dir / "models.json";
    ModelCatalogStore store(q(path));
    store.upsertCustom(customModel("seed"));

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!done.load() || reads.load() == 0) {
            std::string text;
            try {
                text = readFile(path);
            } catch (...) {
                ++bad;
                continue;
            }
            const auto j = nlohmann::json::parse(text, nullptr, false);
            if (!j.is_array() || j.empty()) {
                ++bad;
            }
            ++reads;
        }
    });
    for (int i = 0; i < 60; ++i) {
        store.upsertCustom(customModel(QString("m-%1").arg(i)));
    }
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(ModelCatalogStore(q(path)).allModels().size(), 2u + 61u);
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename(), "models.json") << "no temporary file left behind";
    }
}

TEST(ModelCatalogStore, DefaultFilesLiveUnderHomeDotMirel) {
    mirel::testing::TempHome home;
    EXPECT_EQ(ModelCatalogStore::defaultURL(), q(home.path() / ".mirel" / "models.json"));
    EXPECT_EQ(AgentPresetStore::defaultURL(), q(home.path() / ".mirel" / "presets.json"));
    ModelCatalogStore store(ModelCatalogStore::defaultURL());
    store.upsertCustom(customModel("a"));
    EXPECT_TRUE(fs::exists(home.path() / ".mirel" / "models.json"));
}

TEST(AgentPresetStore, OverridesTakeTheBuiltinPlaceUntilDeleted) {
    mirel::testing::TempDir dir;
    const auto path = dir / "presets.json";
    AgentPresetStore store(q(path));
    auto override = customPreset("std", "My standard");
    override.isBuiltin = true;
    store.upsert(override);
    store.upsert(customPreset("mine-1"));
    store.upsert(customPreset("mine-2"));

    auto all = store.allPresets();
    EXPECT_EQ(ids(all), (std::vector<QString>{"std", "creative", "strict", "mine-1", "mine-2"}));
    EXPECT_EQ(all[0].name, "My standard");
    EXPECT_FALSE(all[0].isBuiltin);
    EXPECT_TRUE(all[1].isBuiltin);

    // The override survives a fresh read of the file.
    EXPECT_EQ(AgentPresetStore(q(path)).allPresets(), all);

    store.deletePreset("std");
    all = store.allPresets();
    EXPECT_EQ(all[0], AgentPresetStore::builtins()[0]);
    EXPECT_TRUE(all[0].isBuiltin);

    const std::string before = readFile(path);
    EXPECT_EQ(codeOf([&] { store.deletePreset("std"); }), MirelErrorCode::invalidParams);
    EXPECT_EQ(codeOf([&] { store.deletePreset("creative"); }), MirelErrorCode::invalidParams);
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(store.allPresets().size(), 5u);
}

TEST(AgentPresetStore, FileNeedsAllSixKeys) {
    struct Case {
        const char* name;
        std::string file;
        size_t customCount;
    };
    const Case cases[] = {
        {"complete",
         R"([{"id":"a","name":"A","systemPrompt":"s","temperature":1,"defaultModel":"M","isBuiltin":true}])",
         1},
        {"isBuiltin missing",
         R"([{"id":"a","name":"A","systemPrompt":"s","temperature":1,"defaultModel":"M"}])", 0},
        {"temperature as text",
         R"([{"id":"a","name":"A","systemPrompt":"s","temperature":"1","defaultModel":"M","isBuiltin":false}])",
         0},
        {"temperature null",
         R"([{"id":"a","name":"A","systemPrompt":"s","temperature":null,"defaultModel":"M","isBuiltin":false}])",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mirel::testing::TempDir dir;
        writeFile(dir / "presets.json", c.file);
        const auto all = AgentPresetStore(q(dir / "presets.json")).allPresets();
        ASSERT_EQ(all.size(), 3u + c.customCount);
        if (c.customCount) {
            EXPECT_FALSE(all[3].isBuiltin);
            EXPECT_EQ(all[3].temperature, 1.0);
        }
    }
}

TEST(AgentPresetStore, ANonFiniteTemperatureIsRefusedBeforeAnythingChanges) {
    mirel::testing::TempDir dir;
    AgentPresetStore store(q(dir / "presets.json"));
    for (double t : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        auto p = customPreset("hot");
        p.temperature = t;
        EXPECT_EQ(codeOf([&] { store.upsert(p); }), MirelErrorCode::invalidParams);
    }
    EXPECT_EQ(store.allPresets().size(), 3u);
    EXPECT_FALSE(fs::exists(dir / "presets.json"));
    // Out-of-range but finite values are the caller's business.
    auto cold = customPreset("cold");
    cold.temperature = -3.5;
    EXPECT_EQ(store.upsert(cold).temperature, -3.5);
    EXPECT_EQ(AgentPresetStore(q(dir / "presets.json")).allPresets()[3].temperature, -3.5);
}
