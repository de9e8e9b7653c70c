#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "Seams/Channel.h"
#include "TempDir.h"
#include "Workspace/WorkspaceDirectoryWatcher.h"

using namespace mirel;
using namespace std::chrono_literals;
using mirel::testing::TempDir;
using mirel::testing::writeFile;
namespace fs = std::filesystem;

namespace {

QString q(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// A watcher on two real folders A and B with every report kept in order.
// Folders settle after 0.5 s, so a burst made by a busy machine still falls
// within one quiet period.
struct Rig {
    TempDir tmp{"watch"};
    fs::path a = tmp / "A";
    fs::path b = tmp / "B";
    WorkspaceDirectoryWatcher watcher{{0.5, 0.05}};
    Channel<QStringList> reports;
    std::vector<QStringList> seen;

    Rig() {
        fs::create_directories(a);
        fs::create_directories(b);
        watcher.setOnDirectoriesChanged([this](const QStringList& ids) { reports.send(ids); });
    }
    void watchBoth() { watcher.syncWatchedDirectories({{"A", q(a)}, {"B", q(b)}}); }

    // Waits for a report naming `id`, keeping every report up to it.
    bool waitFor(const QString& id) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto r = reports.nextFor(1s);
            if (!r) {
                continue;
            }
            seen.push_back(*r);
            if (r->contains(id)) {
                return true;
            }
        }
        return false;
    }
    int timesReported(const QString& id) const {
        int n = 0;
        for (const auto& r : seen) {
            n += r.count(id);
        }
        return n;
    }
};

} // namespace

TEST(WorkspaceDirectoryWatcher, ABurstOfCreatesGivesOneReport) {
    Rig rig;
    rig.watchBoth();
    for (int i = 0; i < 10; ++i) {
        writeFile(rig.a / ("f" + std::to_string(i)), "x");
    }
    ASSERT_TRUE(rig.waitFor("A"));
    EXPECT_EQ(rig.seen.back(), QStringList{"A"});
    // a later change elsewhere flushes anything still pending for A
    writeFile(rig.b / "marker", "x");
    ASSERT_TRUE(rig.waitFor("B"));
    EXPECT_EQ(rig.timesReported("A"), 1);
}

TEST(WorkspaceDirectoryWatcher, WritingIntoAFileInPlaceIsNotReported) {
    Rig rig;
    writeFile(rig.a / "notes.txt", "old");
    rig.watchBoth();
    const int fd = ::open((rig.a / "notes.txt").c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "new text", 8), 8);
    ::fsync(fd);
    ::close(fd);
    ::chmod((rig.a / "notes.txt").c_str(), 0640);
    // Events reach the watcher in order: once B's later change is reported,
    // a report for A would already have come.
    writeFile(rig.b / "marker", "x");
    ASSERT_TRUE(rig.waitFor("B"));
    EXPECT_EQ(rig.timesReported("A"), 0);
}

TEST(WorkspaceDirectoryWatcher, AFolderCreatedLaterIsPickedUpByTheNextSync) {
    Rig rig;
    const fs::path later = rig.tmp / "later";
    rig.watcher.syncWatchedDirectories({{"L", q(later)}});
    EXPECT_TRUE(rig.watcher.watchedIDs().isEmpty());
    EXPECT_FALSE(rig.watcher.isFlushTimerRunning());

    fs::create_directories(later);
    rig.watcher.syncWatchedDirectories({{"L", q(later)}});
    rig.watcher.syncWatchedDirectories({{"L", q(later)}}); // the same list again changes nothing
    EXPECT_EQ(rig.watcher.watchedIDs(), QStringList{"L"});
    EXPECT_TRUE(rig.watcher.isFlushTimerRunning());
    fs::create_directories(later / "sub");
    ASSERT_TRUE(rig.waitFor("L"));
    EXPECT_EQ(rig.seen.back(), QStringList{"L"});
}

TEST(WorkspaceDirectoryWatcher, RenamesAndRemovalsAreReported) {
    Rig rig;
    writeFile(rig.a / "one", "1");
    writeFile(rig.b / "two", "2");
    rig.watchBoth();
    fs::rename(rig.a / "one", rig.a / "uno");
    ASSERT_TRUE(rig.waitFor("A"));
    fs::remove(rig.b / "two");
    ASSERT_TRUE(rig.waitFor("B"));
}

TEST(WorkspaceDirectoryWatcher, ADeletedFolderIsReportedAndWatchedAgainOnceRecreated) {
    Rig rig;
    rig.watchBoth();
    fs::remove(rig.a);
    ASSERT_TRUE(rig.waitFor("A"));
    EXPECT_EQ(rig.watcher.watchedIDs(), QStringList{"B"});

    fs::create_directories(rig.a);
    rig.watchBoth();
    EXPECT_EQ(rig.watcher.watchedIDs(), (QStringList{"A", "B"}));
    writeFile(rig.a / "again", "x");
    ASSERT_TRUE(rig.waitFor("A"));
    EXPECT_EQ(rig.timesReported("A"), 2);
}

TEST(WorkspaceDirectoryWatcher, TwoIdsOnOneFolderShareItsWatch) {
    Rig rig;
    rig.watcher.syncWatchedDirectories({{"ws-real:7", q(rig.a)}, {"dir:A", q(rig.a)}});
    writeFile(rig.a / "x", "x");
    ASSERT_TRUE(rig.waitFor("dir:A"));
    EXPECT_EQ(rig.seen.back(), (QStringList{"dir:A", "ws-real:7"}));

    // dropping one id keeps the folder watched for the other
    rig.watcher.syncWatchedDirectories({{"ws-real:7", q(rig.a)}});
    writeFile(rig.a / "y", "y");
    ASSERT_TRUE(rig.waitFor("ws-real:7"));
    EXPECT_EQ(rig.seen.back(), QStringList{"ws-real:7"});
}

TEST(WorkspaceDirectoryWatcher, StopAllAndAnEmptySyncStopWatching) {
    Rig rig;
    rig.watchBoth();
    rig.watcher.syncWatchedDirectories({});
    EXPECT_TRUE(rig.watcher.watchedIDs().isEmpty());
    EXPECT_FALSE(rig.watcher.isFlushTimerRunning());

    rig.watchBoth();
    rig.watcher.stopAll();
    EXPECT_TRUE(rig.watcher.watchedIDs().isEmpty());
    EXPECT_FALSE(rig.watcher.isFlushTimerRunning());
    writeFile(rig.a / "unseen", "x");

    rig.watcher.syncWatchedDirectories({{"B", q(rig.b)}});
    writeFile(rig.b / "seen", "x");
    ASSERT_TRUE(rig.waitFor("B"));
    EXPECT_EQ(rig.timesReported("A"), 0);
}
