#include <gtest/gtest.h>

#include <filesystem>

#include <QDir>

#include "TempDir.h"
#include "Workspace/WorkspaceDiskScanner.h"

using namespace mirel;
using mirel::testing::TempDir;
using mirel::testing::writeFile;
namespace fs = std::filesystem;
using S = WorkspaceDiskScanner;

namespace {

QString q(const fs::path& p) {
    return QString::fromStdString(p.string());
}

struct Listing {
    std::vector<FileNode> nodes;
    QStringList failures;
};

Listing list(const fs::path& folder, const QString& label) {
    Listing out;
    out.nodes = S::listDirectChildren(q(folder), label, [&](const QString& d) { out.failures << d; });
    return out;
}

// proj/ holding files, folders, dot entries and two symbolic links.
struct Workspace {
    TempDir tmp{"scan"};
    fs::path root = tmp / "proj";
    Workspace() {
        for (const char* f : {"b.txt", "A.md", "file10", "file2", ".DS_Store", "lib/inner.txt", ".git/HEAD",
                              "node_modules/x/index.js"}) {
            writeFile(root / f, "x");
        }
        fs::create_symlink(root / "lib", root / "link-lib");
        fs::create_symlink(root / "nowhere", root / "dangling");
    }
};

} // namespace

TEST(WorkspaceDiskScanner, ListsOneLevelInNameOrderWithIdsAndLabels) {
    Workspace w;
    const Listing l = list(w.root, "proj");
    EXPECT_TRUE(l.failures.isEmpty());
    struct Row {
        const char* name;
        bool folder;
    };
    const Row expected[] = {{".git", true},      {"A.md", false},     {"b.txt", false},
                            {"dangling", false}, {"file2", false},    {"file10", false},
                            {"lib", true},       {"link-lib", false}, {"node_modules", true}};
    ASSERT_EQ(l.nodes.size(), std::size(expected));
    for (size_t i = 0; i < l.nodes.size(); ++i) {
        const FileNode& n = l.nodes[i];
        const QString path = q(w.root / expected[i].name);
        EXPECT_EQ(n.name, expected[i].name);
        EXPECT_EQ(n.isFolder, expected[i].folder) << expected[i].name;
        EXPECT_EQ(n.id, (expected[i].folder ? "dir:" : "file:") + path);
        EXPECT_EQ(n.pathLabel, QString("proj / ") + expected[i].name);
        EXPECT_FALSE(n.isWorkspace);
        EXPECT_FALSE(n.isMissing);
        EXPECT_FALSE(n.source.has_value());
        EXPECT_TRUE(n.children.empty()) << "never descends into " << expected[i].name;
    }
    // a listed folder lists its own level with its label as the prefix
    const Listing lib = list(w.root / "lib", "proj / lib");
    ASSERT_EQ(lib.nodes.size(), 1u);
    EXPECT_EQ(lib.nodes[0].pathLabel, "proj / lib / inner.txt");
    EXPECT_EQ(lib.nodes[0].id, "file:" + q(w.root / "lib/inner.txt"));
}

TEST(WorkspaceDiskScanner, EmptyListingsAndFailures) {
    Workspace w;
    fs::create_directories(w.tmp / "empty");
    writeFile(w.tmp / "only-ds/.DS_Store", "");
    struct Case {
        fs::path folder;
        size_t failures;
    };
    const Case cases[] = {
        {w.tmp / "empty", 0},
        {w.tmp / "only-ds", 0},
        {w.tmp / "missing", 1},
        {w.root / "b.txt", 1}, // a file, not a folder
    };
    for (const Case& c : cases) {
        const Listing l = list(c.folder, "x");
        EXPECT_TRUE(l.nodes.empty()) << c.folder;
        EXPECT_EQ(static_cast<size_t>(l.failures.size()), c.failures) << c.folder;
    }
    EXPECT_NO_THROW(S::listDirectChildren(q(w.tmp / "missing"), "x", nullptr));
}

TEST(WorkspaceDiskScanner, RootsShareTheirIdAndDifferInName) {
    Workspace w;
    const FileNode placeholder = S::placeholderRoot(q(w.root), "My Project");
    QStringList failures;
    const FileNode scanned = S::scanRoot(q(w.root), "My Project", [&](const QString& d) { failures << d; });
    EXPECT_EQ(placeholder.id, scanned.id);
    EXPECT_TRUE(placeholder.id.startsWith("ws-real:"));
    bool ok = false;
    placeholder.id.mid(8).toLongLong(&ok);
    EXPECT_TRUE(ok) << placeholder.id.toStdString();
    EXPECT_EQ(placeholder.id, S::rootID(q(w.root) + "/"));
    EXPECT_NE(placeholder.id, S::rootID(q(w.tmp.path())));
    EXPECT_EQ(placeholder.name, "My Project");
    EXPECT_EQ(scanned.name, "proj");
    EXPECT_EQ(scanned.pathLabel, "My Project");
    EXPECT_TRUE(placeholder.children.empty());
    EXPECT_EQ(scanned.children.size(), 9u);
    EXPECT_EQ(scanned.children[1].pathLabel, "My Project / A.md");
    EXPECT_TRUE(scanned.isFolder && scanned.isWorkspace && !scanned.isMissing);

    const FileNode gone = S::scanRoot(q(w.tmp / "gone"), "gone", [&](const QString& d) { failures << d; });
    EXPECT_TRUE(gone.children.empty());
    EXPECT_FALSE(gone.isMissing);
    EXPECT_EQ(failures.size(), 1);
}

TEST(WorkspaceDiskScanner, FileURLFromNodeID) {
    struct Case {
        QString id;
        std::optional<QString> path;
    };
    const Case cases[] = {
        {"file:/tmp/a.txt", "/tmp/a.txt"}, {"dir:/tmp/a b", "/tmp/a b"},
        {"dir:/tmp/%20", "/tmp/%20"},      {"file:rel/x", QDir::currentPath() + "/rel/x"},
        {"file:", std::nullopt},           {"ws-real:123", std::nullopt},
        {"x:/tmp", std::nullopt},          {"/tmp/a", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(S::fileURL(c.id), c.path) << c.id.toStdString();
    }
}

TEST(WorkspaceDiskScanner, ResolveFileNodeInTheTreesOrOnDisk) {
    Workspace w;
    writeFile(w.tmp / "outside/notes.md", "n");
    const QString rootPath = q(w.root);
    FileNode root = S::scanRoot(rootPath, "proj", nullptr);
    const QString libID = "dir:" + q(w.root / "lib");
    root = root.replacingChildren(libID, S::listDirectChildren(q(w.root / "lib"), "proj / lib", nullptr));
    const std::map<QString, QString> urls{{root.id, rootPath}};

    const QString inner = "file:" + q(w.root / "lib/inner.txt");
    const auto found = S::resolveFileNode(inner, {root}, urls);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pathLabel, "proj / lib / inner.txt");

    // a file outside the trees: made on the spot, labelled by its parent
    const auto outside = S::resolveFileNode("file:" + q(w.tmp / "outside/notes.md"), {root}, urls);
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->name, "notes.md");
    EXPECT_EQ(outside->pathLabel, "outside / notes.md");
    EXPECT_FALSE(outside->isFolder);

    // a file id naming an existing folder is still a file node
    const auto folderAsFile = S::resolveFileNode("file:" + q(w.tmp / "outside"), {root}, urls);
    ASSERT_TRUE(folderAsFile);
    EXPECT_FALSE(folderAsFile->isFolder);

    // a file on disk under a root that the tree has not listed yet
    const auto unlisted = S::resolveFileNode("file:" + q(w.root / "node_modules/x/index.js"), {}, urls);
    ASSERT_TRUE(unlisted);
    EXPECT_EQ(unlisted->pathLabel, "proj / node_modules / x / index.js");

    EXPECT_FALSE(S::resolveFileNode("dir:" + q(w.tmp / "outside"), {root}, urls));
    EXPECT_FALSE(S::resolveFileNode("file:" + q(w.tmp / "no-such"), {root}, urls));
    EXPECT_FALSE(S::resolveFileNode("ws-real:1", {root}, urls));
    EXPECT_FALSE(S::resolveFileNode("other", {root}, urls));

    // an id in two trees: the earlier root's node
    FileNode a = S::placeholderRoot("/a", "a");
    FileNode b = S::placeholderRoot("/b", "b");
    a.children = {FileNode{"file:/x", "from-a", false, false, false, "a / x", std::nullopt, {}}};
    b.children = {FileNode{"file:/x", "from-b", false, false, false, "b / x", std::nullopt, {}}};
    EXPECT_EQ(S::resolveFileNode("file:/x", {b, a}, {})->name, "from-b");
}

TEST(FileNode, TreeCopiesReplaceEveryMatchingNode) {
    const FileNode leaf{"file:/w/a.txt", "a.txt", false, false, false, "w / a.txt", std::nullopt, {}};
    const FileNode sub{"dir:/w/sub", "sub", true, false, false, "w / sub", std::nullopt, {}};
    const FileNode root{"ws-real:1", "w", true, true, false, "w", std::nullopt, {sub, leaf, sub}};
    const FileNode child{"file:/w/sub/b", "b", false, false, false, "w / sub / b", std::nullopt, {}};

    const FileNode withKids = root.replacingChildren("dir:/w/sub", {child});
    EXPECT_EQ(withKids.children[0].children, std::vector<FileNode>{child});
    EXPECT_EQ(withKids.children[2].children, std::vector<FileNode>{child});
    EXPECT_EQ(root.replacingChildren("nowhere", {child}), root);
    EXPECT_EQ(root.replacingChildren("ws-real:1", {}).children.size(), 0u);

    const FileNode withText = withKids.replacingSource("file:/w/a.txt", "hello");
    EXPECT_EQ(withText.children[1].source, "hello");
    EXPECT_EQ(withText.find("file:/w/sub/b")->name, "b");
    EXPECT_EQ(withText.find("nowhere"), nullptr);

    QStringList files;
    for (const FileNode& f : withKids.allFiles()) {
        files << f.id;
    }
    EXPECT_EQ(files, (QStringList{"file:/w/sub/b", "file:/w/a.txt", "file:/w/sub/b"}));
}
