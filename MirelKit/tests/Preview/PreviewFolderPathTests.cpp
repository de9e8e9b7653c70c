#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Preview/PreviewFolderPath.h"
#include "TempDir.h"

using namespace mirel;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const char* text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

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
