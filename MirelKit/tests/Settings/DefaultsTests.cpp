#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "Settings/Defaults.h"
#include "TempDir.h"

using namespace mirel;

namespace {

struct Impl {
    const char* name;
    std::function<std::unique_ptr<Defaults>(const QString& dir)> make;
};

const Impl kImpls[] = {
    {"qsettings",
     [](const QString& dir) { return std::make_unique<QSettingsDefaults>(dir + "/Mirel.conf"); }},
    {"memory", [](const QString&) { return std::make_unique<InMemoryDefaults>(); }},
};

} // namespace

TEST(Defaults, BothStoresReadTypedValuesWithFallbacks) {
    for (const auto& impl : kImpls) {
        SCOPED_TRACE(impl.name);
        mirel::testing::TempDir dir;
        auto d = impl.make(QString::fromStdString(dir.path().string()));

        EXPECT_FALSE(d->contains("mirel.general.name"));
        EXPECT_EQ(d->stringValue("mirel.general.name", "fallback"), "fallback");
        EXPECT_TRUE(d->boolValue("mirel.plugin.x", true));
        EXPECT_EQ(d->doubleValue("mirel.htmlPreview.zoom", 1.5), 1.5);

        d->setValue("mirel.general.name", "Mirel 名字");
        d->setValue("mirel.plugin.x", false);
        d->setValue("mirel.htmlPreview.zoom", 1.25);
        d->setValue("mirel.general.bad", "not a number");
        EXPECT_EQ(d->stringValue("mirel.general.name"), "Mirel 名字");
        EXPECT_FALSE(d->boolValue("mirel.plugin.x", true));
        EXPECT_EQ(d->doubleValue("mirel.htmlPreview.zoom", 0), 1.25);
        EXPECT_EQ(d->doubleValue("mirel.general.bad", 7), 7);
        EXPECT_TRUE(d->boolValue("mirel.general.bad", true));

        d->remove("mirel.general.name");
        EXPECT_FALSE(d->contains("mirel.general.name"));
        EXPECT_TRUE(d->contains("mirel.plugin.x"));
    }
}

TEST(Defaults, QSettingsStoreKeepsDottedKeysAcrossInstances) {
    mirel::testing::TempDir dir;
    const QString path = QString::fromStdString((dir / "Mirel.conf").string());
    {
        QSettingsDefaults d(path);
        d.setValue("mirel.general.approvalPolicy", "ask");
        d.setValue("mirel.plugin.phone", true);
        d.sync();
    }
    QSettingsDefaults again(path);
    EXPECT_EQ(again.stringValue("mirel.general.approvalPolicy"), "ask");
    // INI hands a stored flag back as text; the typed read still sees it.
    EXPECT_TRUE(again.boolValue("mirel.plugin.phone", false));
    const std::string ini = mirel::testing::readFile(dir / "Mirel.conf");
    EXPECT_NE(ini.find("mirel.general.approvalPolicy=ask"), std::string::npos) << ini;
}

// The user's store lives under the config folder of the HOME in force when
// it is made, also when an earlier store of the process used another HOME.
TEST(Defaults, UserStoreFollowsTheHomeItIsMadeUnder) {
    {
        mirel::testing::TempHome home;
        QSettingsDefaults d;
        d.setValue("mirel.general.name", "first");
        d.sync();
        EXPECT_NE(mirel::testing::readFile(home.path() / ".config/Mirel/Mirel.ini").find("first"),
                  std::string::npos);
    }
    mirel::testing::TempHome home;
    QSettingsDefaults d;
    EXPECT_FALSE(d.contains("mirel.general.name"));
    d.setValue("mirel.general.name", "second");
    d.sync();
    EXPECT_NE(mirel::testing::readFile(home.path() / ".config/Mirel/Mirel.ini").find("second"),
              std::string::npos);
}
