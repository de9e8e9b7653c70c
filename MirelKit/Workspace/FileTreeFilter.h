#pragma once

#include <set>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

namespace mirel {

// One node of the file tree as the filter sees it; `relativePath` carries
// the node's path label.
struct FileTreeEntry {
    QString id;
    QString name;
    QString relativePath;
    bool isDirectory = false;
    std::vector<FileTreeEntry> children;

    friend bool operator==(const FileTreeEntry&, const FileTreeEntry&) = default;
};

struct FlattenedTreeRow {
    QString id;
    int depth = 0;
    bool isExpanded = false;

    friend bool operator==(const FlattenedTreeRow&, const FlattenedTreeRow&) = default;
};

struct WorkspaceRootRef {
    QString name;
    QString path;
};

struct FileTreeFilter {
    static const std::set<QString>& defaultIgnored();

    // Drops ignored names with their subtrees; with a non-blank query keeps
    // the files whose name or path contains it (ignoring case) and the
    // folders that match or hold a survivor. Order is kept.
    static std::vector<FileTreeEntry> filter(const std::vector<FileTreeEntry>& entries, const QString& query,
                                             const std::set<QString>& ignoredNames = defaultIgnored());

    // Depth-first rows; only an expanded folder's children follow it.
    static std::vector<FlattenedTreeRow> flatten(const std::vector<FileTreeEntry>& entries,
                                                 const std::set<QString>& expandedIDs, bool expandAll);

    // The parts of a label or path split on "/" and "\", without empty parts
    // and "."; parts are not trimmed.
    static QStringList breadcrumbs(const QString& label);

    // "root name / part / … / file" for a file inside one of the roots (the
    // deepest root wins), else "parent folder / file". No disk access.
    static QString relativePathLabel(const QString& filePath,
                                     const std::vector<WorkspaceRootRef>& workspaceRoots);
};

} // namespace mirel
