#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QUuid>

#include "Chat/ChatImageStorage.h"
#include "TempDir.h"

using namespace mirel;
using mirel::testing::readFile;
using mirel::testing::TempDir;
using mirel::testing::TempHome;

namespace {
unsigned modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}
} // namespace

TEST(ChatImageStorage, NamesAndExtensions) {
    struct Case {
        QString given, display, ext;
    };
    const std::vector<Case> cases = {
        {"photo.JPEG", "photo.JPEG", "jpeg"},
        {"scan.tif", "scan.tif", "png"},
        {"   ", "image.png", "png"},
        {"noext", "noext", "png"},
        {"/Users/x/Desktop/shot.webp", "shot.webp", "webp"},
        {" dir/sub/cat.GIF \n", "cat.GIF", "gif"},
        {"archive.tar.BMP", "archive.tar.BMP", "bmp"},
        {".heic", ".heic", "png"},
        {"photo.", "photo.", "png"},
        {"pasted-image.png", "pasted-image.png", "png"},
        {"图片.HEIC", "图片.HEIC", "heic"},
    };
    TempDir dir;
    const QString folder = QString::fromStdString(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        const auto a = ChatImageStorage::saveImageData("bytes", c.given, folder);
        EXPECT_EQ(a.fileName, c.display);
        EXPECT_FALSE(QUuid::fromString(a.id).isNull());
        EXPECT_EQ(a.id, a.id.toUpper());
        EXPECT_EQ(a.path, folder + "/" + a.id + "." + c.ext);
        EXPECT_EQ(readFile(a.path.toStdString()), "bytes");
    }
}

TEST(ChatImageStorage, FolderIsCreatedOwnerOnlyAndFilesAre0600) {
    TempDir dir;
    const std::string folder = (dir / "a" / "b" / "chat-images").string();
    const auto a = ChatImageStorage::saveImageData(QByteArray(), "x.png", QString::fromStdString(folder));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(a.path.toStdString()), 0600u);
    EXPECT_EQ(readFile(a.path.toStdString()), ""); // empty data, empty file
    // Nothing but the stored file is left in the folder.
    EXPECT_EQ(QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // An existing folder is used as it is, and bytes are stored unchanged.
    ::chmod(folder.c_str(), 0755);
    const QByteArray binary("\x00\x01\xff\x89PNG", 7);
    const auto b = ChatImageStorage::saveImageData(binary, "y.jpg", QString::fromStdString(folder));
    EXPECT_EQ(modeOf(folder), 0755u);
    EXPECT_EQ(readFile(b.path.toStdString()), std::string(binary.constData(), binary.size()));
    EXPECT_NE(a.id, b.id);
}

TEST(ChatImageStorage, DefaultFolderIsUnderHome) {
    TempHome home;
    const QString expected = QString::fromStdString((home.path() / ".mirel" / "chat-images").string());
    EXPECT_EQ(ChatImageStorage::defaultDirectoryURL(), expected);
    const auto a = ChatImageStorage::saveImageData("d", "p.png");
    EXPECT_TRUE(a.path.startsWith(expected + "/"));
    EXPECT_EQ(modeOf(expected.toStdString()), 0700u);
}

TEST(ChatImageStorage, UnusableFolderThrows) {
    TempDir dir;
    mirel::testing::writeFile(dir / "file", "x");
    EXPECT_ANY_THROW(
        ChatImageStorage::saveImageData("d", "p.png", QString::fromStdString((dir / "file").string())));
    EXPECT_ANY_THROW(ChatImageStorage::saveImageData(
        "d", "p.png", QString::fromStdString((dir / "file" / "sub").string())));
}

TEST(ChatImageGridLayout, ResolveTable) {
    struct Case {
        int count;
        ChatImageGridLayout expected;
    };
    const std::vector<Case> cases = {
        {-2, {1, 0, 0, false}},
        {0, {1, 0, 0, false}},
        {1, {1, 1, 0, true}},
        {2, {2, 2, 0, false}},
        {3, {3, 3, 0, false}},
        {4, {2, 4, 0, false}},
        {5, {3, 5, 0, false}},
        {6, {3, 6, 0, false}},
        {7, {3, 6, 1, false}},
        {9, {3, 6, 3, false}},
        {1000000, {3, 6, 999994, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChatImageGridLayout::resolve(c.count), c.expected) << c.count;
    }
}
