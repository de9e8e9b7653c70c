#pragma once

#include <QString>

namespace mirel {

// Where a path asked of a served folder leads, decided without trusting the
// asker: the path of a URL that a previewed page (or anything it loads)
// names under the folder's own address.
struct PreviewFolderLookup {
    enum class Outcome {
        file,     // `filePath` is a readable regular file inside the folder
        refused,  // the path leaves the folder ("..", a symlink), or names a hidden file
        notFound, // inside the folder, but no regular file there
    };
    Outcome outcome = Outcome::notFound;
    QString filePath; // canonical, set for `file`
};

// Why a page's own folder may not be served at all.
enum class PageFolderRefusal {
    none,
    hidden, // a dot folder lies on the folder's path (below the workspace root, when given)
    home,   // the folder is the home folder itself, with the user's settings and keys
};

namespace PreviewFolderPath {
// `root` is the served folder; `urlPath` the decoded path of the request
// ("/index.html", "/css/site.css"). Any segment "..", a NUL, a hidden name
// (".env", ".git/…", ".qex/…", before or after symlinks are resolved), or a
// file whose canonical path is not under the folder's canonical path is
// refused; folders, missing files and other non-regular files are not found.
PreviewFolderLookup resolve(const QString& root, const QString& urlPath);
// The URL path (starting with "/") of `filePath` below `root`; empty when the
// file is not inside it. Symlinks are resolved on both sides.
QString relativeUrlPath(const QString& root, const QString& filePath);
// Whether the folder of the page `filePath` may be served: not when it is
// `home` itself, nor when a folder on its path is hidden. With a workspace
// `root` that holds the page, only the folders below the root count (a
// workspace the user keeps in a dot folder still previews); otherwise every
// folder of the path does. Symlinks are resolved first.
PageFolderRefusal pageFolderRefusal(const QString& root, const QString& filePath, const QString& home);
} // namespace PreviewFolderPath

} // namespace mirel
