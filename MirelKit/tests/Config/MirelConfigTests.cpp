#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>

#include "Config/JsonFileConfigStore.h"
#include "Logging/InMemoryLogSink.h"
#include "TempDir.h"

using namespace mirel;
using mirel::testing::readFile;
using mirel::testing::writeFile;

TEST(MirelConfig, DefaultsAndNormalisation) {
    const MirelConfig d = MirelConfig::defaultConfig();
    EXPECT_EQ(d.theme, MirelTheme::system);
    EXPECT_EQ(d.rowHeight, 36);
    EXPECT_EQ(d.codeFont, CodeFontPreference::veveDoza);
    EXPECT_EQ(d.defaultLayout, 1);
    EXPECT_EQ(d.activeEngine, EngineKind::qexBase);

    struct Case {
        int64_t rowIn, rowOut, layoutIn, layoutOut;
    };
    for (auto c :
         std::vector<Case>{{20, 28, 3, 1}, {50, 44, 0, 1}, {28, 28, 2, 2}, {44, 44, -2, 1}, {30, 30, 1, 1}}) {
        MirelConfig m(MirelTheme::dark, c.rowIn, CodeFontPreference::sfMono, c.layoutIn,
                      EngineKind::mirelServer);
        EXPECT_EQ(m.rowHeight, c.rowOut) << c.rowIn;
        EXPECT_EQ(m.defaultLayout, c.layoutOut) << c.layoutIn;
    }
}

TEST(MirelConfig, RawValues) {
    EXPECT_EQ(fromRawValue<MirelTheme>("dark"), MirelTheme::dark);
    EXPECT_FALSE(fromRawValue<MirelTheme>("Dark").has_value());
    EXPECT_EQ(rawValue(CodeFontPreference::veveDoza), "vevedoza");
    EXPECT_EQ(fromRawValue<CodeFontPreference>("sfmono"), CodeFontPreference::sfMono);
    EXPECT_FALSE(fromRawValue<CodeFontPreference>("sfMono").has_value());
}

TEST(JsonFileConfigStore, SaveWritesSortedIndentedNormalisedFile) {
    mirel::testing::TempDir dir;
    const QString url = QString::fromStdString((dir / "a" / "b" / "config.json").string());
    JsonFileConfigStore store(url, nullptr);
    EXPECT_FALSE(store.load().has_value());
    MirelConfig c;
    c.rowHeight = 100; // set past the constructor: the save still normalises
    c.theme = MirelTheme::light;
    store.saveConfig(c);
    EXPECT_EQ(readFile(dir / "a" / "b" / "config.json"), "{\n"
                                                         "  \"activeEngine\": \"qex-base\",\n"
                                                         "  \"codeFont\": \"vevedoza\",\n"
                                                         "  \"defaultLayout\": 1,\n"
                                                         "  \"rowHeight\": 44,\n"
                                                         "  \"theme\": \"light\"\n"
                                                         "}");
    EXPECT_EQ(store.loadConfig(),
              MirelConfig(MirelTheme::light, 44, CodeFontPreference::veveDoza, 1, EngineKind::qexBase));
    EXPECT_EQ(store.load()->size(), QFileInfo(url).size());
}

TEST(JsonFileConfigStore, LoadNormalisesStoredValues) {
    mirel::testing::TempDir dir;
    auto sink = std::make_shared<InMemoryLogSink>();
    const auto path = dir / "c.json";
    JsonFileConfigStore store(QString::fromStdString(path.string()), sink);
    writeFile(path, R"({"theme":"dark","rowHeight":100,"codeFont":"sfmono","defaultLayout":7,)"
                    R"("activeEngine":"mirel-server","extra":true})");
    EXPECT_EQ(store.loadConfig(),
              MirelConfig(MirelTheme::dark, 44, CodeFontPreference::sfMono, 1, EngineKind::mirelServer));
    EXPECT_TRUE(sink->events().empty());
}

TEST(JsonFileConfigStore, UndecodableFilesFallBackWithOneWarning) {
    const std::vector<std::string> bad = {
        R"({"theme":"blue","rowHeight":36,"codeFont":"vevedoza","defaultLayout":1,"activeEngine":"qex-base"})",
        R"({"theme":"dark","rowHeight":36,"codeFont":"vevedoza","defaultLayout":1})",
        R"({"theme":"dark","rowHeight":"36","codeFont":"vevedoza","defaultLayout":1,"activeEngine":"qex-base"})",
        R"({"theme":"dark","rowHeight":36,"codeFont":"vevedoza","defaultLayout":1,"activeEngine":"QEX-BASE"})",
        "[]",
        "",
    };
    for (const auto& text : bad) {
        mirel::testing::TempDir dir;
        auto sink = std::make_shared<InMemoryLogSink>();
        const auto path = dir / "c.json";
        writeFile(path, text);
        JsonFileConfigStore store(QString::fromStdString(path.string()), sink);
        EXPECT_EQ(store.loadConfig(), MirelConfig::defaultConfig()) << text;
        auto events = sink->events();
        ASSERT_EQ(events.size(), 1u) << text;
        EXPECT_EQ(events[0].level, "WARN");
        EXPECT_EQ(events[0].module, "config.store");
        EXPECT_EQ(events[0].event, "corrupted_fallback");
        EXPECT_EQ(events[0].fields, (LogFields{{"bytes", QString::number(text.size())}}));
        EXPECT_EQ(readFile(path), text); // left until the next save
    }
}

TEST(JsonFileConfigStore, MissingOrUnreadableFileIsTheDefaultSilently) {
    mirel::testing::TempDir dir;
    auto sink = std::make_shared<InMemoryLogSink>();
    JsonFileConfigStore missing(QString::fromStdString((dir / "none.json").string()), sink);
    EXPECT_EQ(missing.loadConfig(), MirelConfig::defaultConfig());
    QDir().mkpath(QString::fromStdString((dir / "folder.json").string()));
    JsonFileConfigStore folder(QString::fromStdString((dir / "folder.json").string()), sink);
    EXPECT_THROW(folder.load(), std::runtime_error);
    EXPECT_EQ(folder.loadConfig(), MirelConfig::defaultConfig());
    EXPECT_THROW(folder.save("{}"), std::runtime_error);
    EXPECT_TRUE(sink->events().empty());
}

TEST(JsonFileConfigStore, TwoPanelsKeepEachOthersChanges) {
    mirel::testing::TempDir dir;
    const QString url = QString::fromStdString((dir / "config.json").string());
    JsonFileConfigStore seed(url, nullptr);
    seed.saveConfig(MirelConfig::defaultConfig());

    JsonFileConfigStore appearance(url, nullptr);
    JsonFileConfigStore engine(url, nullptr);
    MirelConfig a = appearance.loadConfig();
    MirelConfig e = engine.loadConfig();
    a.theme = MirelTheme::dark;
    a.rowHeight = 40;
    appearance.saveConfig(a);
    e.activeEngine = EngineKind::mirelServer; // still holds the old theme and row height
    engine.saveConfig(e);
    EXPECT_EQ(JsonFileConfigStore(url, nullptr).loadConfig(),
              MirelConfig(MirelTheme::dark, 40, CodeFontPreference::veveDoza, 1, EngineKind::mirelServer));

    // A change back to the loaded value of another field is a change too.
    a = appearance.loadConfig();
    a.theme = MirelTheme::system;
    appearance.saveConfig(a);
    EXPECT_EQ(JsonFileConfigStore(url, nullptr).loadConfig().theme, MirelTheme::system);
    EXPECT_EQ(JsonFileConfigStore(url, nullptr).loadConfig().activeEngine, EngineKind::mirelServer);

    // A store that never loaded writes the record it is given.
    JsonFileConfigStore fresh(url, nullptr);
    fresh.saveConfig(MirelConfig::defaultConfig());
    EXPECT_EQ(JsonFileConfigStore(url, nullptr).loadConfig(), MirelConfig::defaultConfig());
}
