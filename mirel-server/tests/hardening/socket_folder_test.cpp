// The folder that holds the engine's socket must be its user's own: a
// folder others may write into, or a link, lets someone else replace or
// redirect the socket, so start-up refuses it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "EngineProcess.h"

using namespace mirel::testing;
namespace fs = std::filesystem;

namespace {

std::pair<std::optional<int>, std::string> startOn(const fs::path& socket, const fs::path& logDir) {
    EngineProcess::Options o;
    o.env["MIREL_SOCKET_PATH"] = socket.string();
    o.env["MIREL_LOG_DIR"] = logDir.string();
    o.waitUntilReady = false;
    EngineProcess engine(std::move(o));
    auto status = engine.waitForExit();
    return {status, engine.stderrText()};
}

} // namespace

TEST(SocketFolder, AFolderOthersCanWriteOrALinkIsRefused) {
    struct Case {
        const char* why;
        std::function<fs::path(const fs::path& dir)> plant; // returns the socket folder
        const char* error;                                  // "{dir}" is the socket folder
    };
    const Case cases[] = {
        {"a folder anyone may write into",
         [](const fs::path& d) {
             fs::create_directory(d / "open");
             ::chmod((d / "open").c_str(), 0777);
             return d / "open";
         },
         "socket folder is writable by other users: {dir}"},
        {"a shared folder with the sticky bit",
         [](const fs::path& d) {
             fs::create_directory(d / "tmp");
             ::chmod((d / "tmp").c_str(), 01777);
             return d / "tmp";
         },
         "socket folder is writable by other users: {dir}"},
        {"a folder its group may write into",
         [](const fs::path& d) {
             fs::create_directory(d / "group");
             ::chmod((d / "group").c_str(), 0770);
             return d / "group";
         },
         "socket folder is writable by other users: {dir}"},
        {"a link to a private folder",
         [](const fs::path& d) {
             fs::create_directory(d / "real");
             ::chmod((d / "real").c_str(), 0700);
             fs::create_directory_symlink(d / "real", d / "link");
             return d / "link";
         },
         "socket folder is a symbolic link: {dir}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir("sf");
        const fs::path folder = c.plant(dir.path());
        auto [status, err] = startOn(folder / "e.sock", dir / "logs");
        EXPECT_EQ(status, 1);
        std::string want = c.error;
        want.replace(want.find("{dir}"), 5, folder.string());
        EXPECT_EQ(err, "mirel-server failed: " + want + "\n");
        EXPECT_FALSE(fs::exists(folder / "e.sock"));
    }
}

TEST(SocketFolder, AFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a folder to another user";
    }
    TempDir dir("sf");
    fs::create_directory(dir / "theirs");
    ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod((dir / "theirs").c_str(), 0700), 0);
    auto [status, err] = startOn(dir / "theirs" / "e.sock", dir / "logs");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "mirel-server failed: socket folder belongs to another user: " +
                       (dir / "theirs").string() + "\n");
}

TEST(SocketFolder, AFolderAboveOthersCouldRenameItInIsRefused) {
    struct Case {
        const char* why;
        std::function<fs::path(const fs::path& dir)> plant; // returns the folder above
        int levels;        // 1: the socket folder's parent, 2: its grandparent
        const char* error; // "{above}" is the planted folder
    };
    const Case cases[] = {
        {"a parent anyone may write into",
         [](const fs::path& d) {
             fs::create_directory(d / "open");
             ::chmod((d / "open").c_str(), 0777);
             return d / "open";
         },
         1, "socket folder's parent is writable by other users: {above}"},
        {"a parent its group may write into",
         [](const fs::path& d) {
             fs::create_directory(d / "group");
             ::chmod((d / "group").c_str(), 0770);
             return d / "group";
         },
         1, "socket folder's parent is writable by other users: {above}"},
        {"a parent that is a link",
         [](const fs::path& d) {
             fs::create_directory(d / "real");
             fs::create_directory_symlink(d / "real", d / "link");
             return d / "link";
         },
         1, "socket folder's parent is a symbolic link: {above}"},
        {"a grandparent anyone may write into",
         [](const fs::path& d) {
             fs::create_directory(d / "open");
             ::chmod((d / "open").c_str(), 0777);
             return d / "open";
         },
         2, "socket folder's grandparent is writable by other users: {above}"},
        {"a grandparent that is a link",
         [](const fs::path& d) {
             fs::create_directory(d / "real");
             fs::create_directory_symlink(d / "real", d / "link");
             return d / "link";
         },
         2, "socket folder's grandparent is a symbolic link: {above}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir("sf");
        const fs::path above = c.plant(dir.path());
        fs::path folder = above;
        for (int i = 1; i < c.levels; ++i) {
            folder /= "mid";
            fs::create_directory(folder);
            ::chmod(folder.c_str(), 0700);
        }
        folder /= "private";
        auto [status, err] = startOn(folder / "e.sock", dir / "logs");
        EXPECT_EQ(status, 1);
        std::string want = c.error;
        want.replace(want.find("{above}"), 7, above.string());
        EXPECT_EQ(err, "mirel-server failed: " + want + "\n");
        EXPECT_FALSE(fs::exists(folder / "e.sock"));
    }
}

TEST(SocketFolder, AStickySharedParentLikeTmpIsAccepted) {
    TempDir dir("sf");
    fs::create_directory(dir / "shared");
    ::chmod((dir / "shared").c_str(), 01777);
    EngineProcess::Options o;
    o.env["MIREL_SOCKET_PATH"] = (dir / "shared" / "mirel" / "e.sock").string();
    EngineProcess engine(std::move(o));
    EXPECT_TRUE(engine.connect()->request("runtime/ping"));
}
