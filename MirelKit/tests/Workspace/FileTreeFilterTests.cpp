#include <gtest/gtest.h>

#include "Workspace/FileTreeFilter.h"

using namespace mirel;

namespace {

FileTreeEntry file(const QString& id, const QString& name, const QString& path) {
    return FileTreeEntry{id, name, path, false, {}};
}
FileTreeEntry folder(const QString& id, const QString& name, const QString& path,
                     std::vector<FileTreeEntry> kids) {
    return FileTreeEntry{id, name, path, true, std::move(kids)};
}

// proj/ { .git/{config}, src/{Main.cpp, util/{io.h}}, node_modules/{x.js}, README.md, .DS_Store }
std::vector<FileTreeEntry> tree() {
    return {folder("root", "proj", "proj",
                   {
                       folder("git", ".git", "proj / .git", {file("cfg", "config", "proj / .git / config")}),
                       folder("src", "src", "proj / src",
                              {file("main", "Main.cpp", "proj / src / Main.cpp"),
                               folder("util", "util", "proj / src / util",
                                      {file("io", "io.h", "proj / src / util / io.h")})}),
                       folder("nm", "node_modules", "proj / node_modules",
                              {file("x", "x.js", "proj / node_modules / x.js")}),
                       file("readme", "README.md", "proj / README.md"),
                       file("ds", ".DS_Store", "proj / .DS_Store"),
                   })};
}

// ids of the tree in depth-first order
QStringList ids(const std::vector<FileTreeEntry>& entries) {
    QStringList out;
    for (const auto& e : entries) {
        out << e.id << ids(e.children);
    }
    return out;
}

} // namespace

TEST(FileTreeFilter, FiltersByNameOrPathAndDropsIgnoredNames) {
    struct Case {
        QString query;
        QStringList survivors;
    };
    const Case cases[] = {
        {"", {"root", "src", "main", "util", "io", "readme"}},
        {" \n", {"root", "src", "main", "util", "io", "readme"}},
        {"main", {"root", "src", "main"}},
        {"MAIN", {"root", "src", "main"}},
        {"util", {"root", "src", "util", "io"}}, // io.h matches by its path; util by name
        {"io.h", {"root", "src", "util", "io"}},
        {"src", {"root", "src", "main", "util", "io"}}, // every path below src holds "src"
        {"config", {}},                                 // only inside an ignored folder
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ids(FileTreeFilter::filter(tree(), c.query)), c.survivors) << c.query.toStdString();
    }
}

TEST(FileTreeFilter, AMatchingFolderKeepsOnlyItsSurvivingChildren) {
    const std::vector<FileTreeEntry> t{
        folder("d", "docs", "docs", {file("a", "a.txt", "a"), file("b", "b.md", "b")})};
    const auto out = FileTreeFilter::filter(t, "docs");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].children.empty()); // the children's own paths do not hold "docs"
    EXPECT_EQ(ids(FileTreeFilter::filter(t, "docs", {"b.md"})), QStringList{"d"});
    EXPECT_EQ(ids(FileTreeFilter::filter(t, "", {})), (QStringList{"d", "a", "b"}));
}

TEST(FileTreeFilter, FlattenEmitsOnlyExpandedChildren) {
    const auto t = FileTreeFilter::filter(tree(), "");
    const std::vector<FlattenedTreeRow> collapsedSrc{
        {"root", 0, true}, {"src", 1, false}, {"readme", 1, false}};
    EXPECT_EQ(FileTreeFilter::flatten(t, {"root"}, false), collapsedSrc);
    const std::vector<FlattenedTreeRow> all{{"root", 0, true}, {"src", 1, true}, {"main", 2, false},
                                            {"util", 2, true}, {"io", 3, false}, {"readme", 1, false}};
    EXPECT_EQ(FileTreeFilter::flatten(t, {}, true), all);
    // an expanded id on a file changes nothing; a closed parent hides an open child
    EXPECT_EQ(FileTreeFilter::flatten(t, {"readme", "util"}, false),
              (std::vector<FlattenedTreeRow>{{"root", 0, false}}));
}

TEST(FileTreeFilter, Breadcrumbs) {
    struct Case {
        QString label;
        QStringList parts;
    };
    const Case cases[] = {
        {"a/b/c.txt", {"a", "b", "c.txt"}},
        {"a\\b\\c", {"a", "b", "c"}},
        {"/./a//b/.", {"a", "b"}},
        {"a / b", {"a ", " b"}},
        {"..", {".."}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileTreeFilter::breadcrumbs(c.label), c.parts) << c.label.toStdString();
    }
}

TEST(FileTreeFilter, RelativePathLabel) {
    const std::vector<WorkspaceRootRef> roots{
        {"outer", "/w/outer"}, {"inner", "/w/outer/pkg/"}, {"other", "/x"}};
    struct Case {
        QString path;
        QString label;
    };
    const Case cases[] = {
        {"/w/outer/src/main.c", "outer / src / main.c"},
        {"/w/outer/pkg/lib/a.h", "inner / lib / a.h"}, // deepest root wins
        {"/w/outer/./pkg/../src/b.c", "outer / src / b.c"},
        {"/w/outerx/c.txt", "outerx / c.txt"}, // a prefix of the name is not the folder
        {"/tmp/notes/todo.md", "notes / todo.md"},
        {"/top.txt", "top.txt"},
        {"loose.txt", "loose.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileTreeFilter::relativePathLabel(c.path, roots), c.label) << c.path.toStdString();
    }
}
