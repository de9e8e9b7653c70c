#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "Preview/PreviewFolderPath.h"
#include "TempDir.h"

using namespace mirel;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const char* text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

QString q(const fs::path& path) {
    return QString::fromStdString(path.string());
}

} // namespace

// A served folder "site" beside a secret it must never hand out, reached by
// every way a path can try to leave the folder, and holding dot files that
// stay unserved.
TEST(PreviewFolderPath, ServesOnlyRegularFilesInsideTheFolder) {
    mirel::testing::TempDir dir;
    const fs::path site = dir.path() / "site";
    writeFile(site / "index.html", "<p>hi</p>");
    writeFile(site / "css" / "a b.css", "p{}");
    writeFile(dir.path() / "secret.txt", "key");
    writeFile(dir.path() / "site-other" / "x.html", "no");
    fs::create_symlink(dir.path() / "secret.txt", site / "link-out.txt");
    fs::create_directory_symlink(dir.path(), site / "up");
    fs::create_symlink(site / "index.html", site / "link-in.html");
    fs::create_symlink(site / "missing.html", site / "dangling.html");
    writeFile(site / ".env", "TOKEN=x");
    writeFile(site / ".qex" / ".credentials.yaml", "api_key: x");
    writeFile(site / ".git" / "config", "[core]");
    fs::create_symlink(site / ".qex" / ".credentials.yaml", site / "creds.txt");

    using Outcome = PreviewFolderLookup::Outcome;
    struct Case {
        const char* path;
        Outcome outcome;
        const char* served; // relative to site, for `file`
    } cases[] = {
        {"/index.html", Outcome::file, "index.html"},
        {"/./css/a b.css", Outcome::file, "css/a b.css"},
        {"//css//a b.css", Outcome::file, "css/a b.css"},
        {"/link-in.html", Outcome::file, "index.html"},
        {"/../secret.txt", Outcome::refused, nullptr},
        {"/css/../../secret.txt", Outcome::refused, nullptr},
        {"/css/../index.html", Outcome::refused, nullptr},
        {"/../site-other/x.html", Outcome::refused, nullptr},
        {"/link-out.txt", Outcome::refused, nullptr},
        {"/up/secret.txt", Outcome::refused, nullptr},
        {"/.env", Outcome::refused, nullptr},
        {"/.qex/.credentials.yaml", Outcome::refused, nullptr},
        {"/.git/config", Outcome::refused, nullptr},
        {"/creds.txt", Outcome::refused, nullptr},
        {"/", Outcome::notFound, nullptr},
        {"/css", Outcome::notFound, nullptr},
        {"/nothing.html", Outcome::notFound, nullptr},
        {"/dangling.html", Outcome::notFound, nullptr},
    };
    for (const Case& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        SCOPED_TRACE(c.path);
        const PreviewFolderLookup found = PreviewFolderPath::resolve(q(site), path);
        EXPECT_EQ(found.outcome, c.outcome);
        if (c.outcome == Outcome::file) {
            EXPECT_EQ(found.filePath, q(fs::canonical(site / c.served)));
        } else {
            EXPECT_TRUE(found.filePath.isEmpty());
        }
    }
    const QString withNul = QStringLiteral("/index.html") + QChar(0);
    EXPECT_EQ(PreviewFolderPath::resolve(q(site), withNul).outcome, Outcome::refused);
}

TEST(PreviewFolderPath, AGoneFolderServesNothing) {
    mirel::testing::TempDir dir;
    EXPECT_EQ(PreviewFolderPath::resolve(q(dir.path() / "gone"), QStringLiteral("/index.html")).outcome,
              PreviewFolderLookup::Outcome::notFound);
}

TEST(PreviewFolderPath, RelativeUrlPathOfFilesInsideOnly) {
    mirel::testing::TempDir dir;
    const fs::path site = dir.path() / "site";
    writeFile(site / "sub" / "page.html", "x");
    writeFile(dir.path() / "sitemap.html", "x");
    EXPECT_EQ(PreviewFolderPath::relativeUrlPath(q(site), q(site / "sub" / "page.html")),
              QStringLiteral("/sub/page.html"));
    EXPECT_EQ(PreviewFolderPath::relativeUrlPath(q(site), q(dir.path() / "sitemap.html")), QString());
    EXPECT_EQ(PreviewFolderPath::relativeUrlPath(q(site), q(site / "missing.html")), QString());
}

// A page is served from its own folder, so that folder must not be one that
// holds what a page must never read: a dot folder (.git, .ssh, .config …) or
// the home folder itself.
TEST(PreviewFolderPath, PagesOfHiddenFoldersAndOfTheHomeFolderAreRefused) {
    mirel::testing::TempDir dir;
    const fs::path home = dir.path() / "home";
    const fs::path ws = home / "ws";
    const fs::path dotted = home / ".work" / "ws"; // a workspace kept in a dot folder
    const fs::path dotRoot = home / ".dotfiles";   // a workspace that is a dot folder
    for (const fs::path& page :
         {home / "page.html", ws / "page.html", ws / "site" / "page.html", ws / ".git" / "page.html",
          ws / "a" / ".cache" / "b" / "page.html", dotted / "page.html", dotted / ".hid" / "page.html",
          dotRoot / "page.html", dotRoot / "site" / "page.html"}) {
        writeFile(page, "x");
    }
    fs::create_directory_symlink(ws / ".git", ws / "visible");
    fs::create_directory_symlink(home, ws / "homeLink");
    using R = PageFolderRefusal;
    struct Case {
        fs::path root, page;
        R expected;
    };
    const std::vector<Case> cases = {
        {ws, ws / "page.html", R::none},
        {ws, ws / "site" / "page.html", R::none},
        {ws, ws / ".git" / "page.html", R::hidden},
        {ws, ws / "a" / ".cache" / "b" / "page.html", R::hidden},
        {ws, ws / "visible" / "page.html", R::hidden}, // a link resolves to the dot folder
        {home, home / "page.html", R::home},
        {ws, ws / "homeLink" / "page.html", R::home},
        {fs::path(), home / "page.html", R::home},
        {dotted, dotted / "page.html", R::none},
        {dotted, dotted / ".hid" / "page.html", R::hidden},
        {fs::path(), dotted / "page.html", R::hidden}, // no root: every folder counts
        {ws, dotted / "page.html", R::hidden},         // outside the root: likewise
        {dotRoot, dotRoot / "page.html", R::hidden},   // the root itself is a dot folder
        {dotRoot, dotRoot / "site" / "page.html", R::hidden},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PreviewFolderPath::pageFolderRefusal(q(c.root), q(c.page), q(home)), c.expected)
            << c.page << " under " << c.root;
    }
}
