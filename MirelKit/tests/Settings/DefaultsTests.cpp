#include <fcntl.h>
#include <functional>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Logging/InMemoryLogSink.h"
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

// Something other than a regular file where the user's store lives (a FIFO,
// whose open would wait for a writer for ever; a folder) is set aside with
// a warning, and the store works on a regular file of its own.
TEST(Defaults, UserStoreSetsAsideWhatIsNotARegularFile) {
    for (const char* kind : {"fifo", "folder"}) {
        SCOPED_TRACE(kind);
        mirel::testing::TempHome home;
        const std::filesystem::path ini = home.path() / ".config/Mirel/Mirel.ini";
        std::filesystem::create_directories(ini.parent_path());
        if (std::string(kind) == "fifo") {
            ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
        } else {
            std::filesystem::create_directory(ini);
        }
        auto sink = std::make_shared<InMemoryLogSink>();
        auto made = std::async(std::launch::async, [&] {
            QSettingsDefaults d(sink);
            d.setValue("mirel.general.name", "kept");
            d.sync();
        });
        if (made.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Let a store blocked in its open go, so the test ends.
            const int fd = ::open(ini.c_str(), O_WRONLY | O_NONBLOCK);
            made.wait();
            ::close(fd);
            FAIL() << "the store waited on the file";
        }
        made.get();
        EXPECT_TRUE(std::filesystem::is_regular_file(ini));
        EXPECT_NE(mirel::testing::readFile(ini).find("kept"), std::string::npos);
        bool setAside = false;
        for (const auto& entry : std::filesystem::directory_iterator(ini.parent_path())) {
            setAside = setAside || entry.path().filename().string().starts_with("Mirel.ini.corrupt-");
        }
        EXPECT_TRUE(setAside);
        ASSERT_FALSE(sink->events().empty());
        EXPECT_EQ(sink->events().front().level, "WARN");
        EXPECT_EQ(sink->events().front().event, "state.set_aside");
    }
}
