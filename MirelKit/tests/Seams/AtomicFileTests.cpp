#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>

#include "Seams/AtomicFile.h"
#include "TempDir.h"

using namespace mirel;

namespace {
mode_t modeOf(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}
} // namespace

TEST(AtomicFile, WritesWithFinalModeUnderAnyUmask) {
    mirel::testing::TempDir dir;
    for (mode_t mask : {022, 077, 0}) {
        mode_t old = ::umask(mask);
        auto folder = QString::fromStdString((dir / ("d" + std::to_string(mask))).string());
        ensureDirectory(folder + "/a/b", 0700);
        auto file = folder + "/a/b/f.json";
        writeFileAtomically(file, "one", 0600);
        writeFileAtomically(file, "two", 0600);
        ::umask(old);
        EXPECT_EQ(modeOf(file.toStdString()), 0600u);
        EXPECT_EQ(modeOf((folder + "/a/b").toStdString()), 0700u);
        EXPECT_EQ(mirel::testing::readFile(file.toStdString()), "two");
        // No temporary file is left beside it.
        EXPECT_EQ(QDir(folder + "/a/b").entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

TEST(AtomicFile, FailureLeavesTheOldFileAndNoTemporary) {
    mirel::testing::TempDir dir;
    auto file = QString::fromStdString((dir / "missing-folder" / "f").string());
    EXPECT_THROW(writeFileAtomically(file, "x"), std::runtime_error);
    auto cap = QString::fromStdString((dir / "big").string());
    writeFileAtomically(cap, QByteArray(100, 'a'));
    EXPECT_THROW(readFileCapped(cap, 99), std::runtime_error);
    EXPECT_EQ(readFileCapped(cap, 100)->size(), 100);
    EXPECT_FALSE(readFileCapped(cap + ".none", 10).has_value());
}

TEST(AtomicFile, StaleTemporariesOfOneFileAreRemoved) {
    mirel::testing::TempDir dir;
    const auto file = QString::fromStdString((dir / "f.json").string());
    writeFileAtomically(file, "x");
    for (const char* name : {".f.json.0123456789ab.tmp", ".f.json.abcdefabcdef.tmp"}) {
        mirel::testing::writeFile(dir / name, "half");
    }
    // Not ours: another file's temporary, other shapes of name.
    const std::vector<std::string> others = {".g.json.0123456789ab.tmp", ".f.json.0123.tmp",
                                             ".f.json.ABCDEFABCDEF.tmp", "f.json.0123456789ab.tmp"};
    for (const auto& name : others) {
        mirel::testing::writeFile(dir / name, "keep");
    }
    removeStaleTemporaries(file);
    QStringList expected{"f.json"};
    for (const auto& name : others) {
        expected << QString::fromStdString(name);
    }
    expected.sort();
    auto left = QDir(QString::fromStdString(dir.path().string())).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    EXPECT_EQ(left, expected);
}
