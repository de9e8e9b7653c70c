#include "Workspace/FileTreeFilter.h"

#include <algorithm>

#include <QDir>

#include "Seams/TextRules.h"

namespace mirel {

const std::set<QString>& FileTreeFilter::defaultIgnored() {
    static const std::set<QString> names{QStringLiteral(".git"), QStringLiteral("node_modules"),
                                         QStringLiteral(".build"), QStringLiteral(".DS_Store")};
    return names;
}

namespace {

std::vector<FileTreeEntry> filterLevel(const std::vector<FileTreeEntry>& entries, const QString& query,
                                       const std::set<QString>& ignored) {
    std::vector<FileTreeEntry> out;
    for (const FileTreeEntry& e : entries) {
        if (ignored.count(e.name)) {
            continue;
        }
        FileTreeEntry kept = e;
        kept.children = filterLevel(e.children, query, ignored);
        if (query.isEmpty()) {
            out.push_back(std::move(kept));
            continue;
        }
        const bool matches = e.name.contains(query, Qt::CaseInsensitive) ||
                             e.relativePath.contains(query, Qt::CaseInsensitive);
        if (matches || (e.isDirectory && !kept.children.empty())) {
            if (!e.isDirectory) {
                kept.children.clear();
            }
            out.push_back(std::move(kept));
        }
    }
    return out;
}

void flattenInto(const std::vector<FileTreeEntry>& entries, const std::set<QString>& expanded, bool expandAll,
                 int depth, std::vector<FlattenedTreeRow>& out) {
    for (const FileTreeEntry& e : entries) {
        const bool open = e.isDirectory && (expandAll || expanded.count(e.id));
        out.push_back(FlattenedTreeRow{e.id, depth, open});
        if (open) {
            flattenInto(e.children, expanded, expandAll, depth + 1, out);
        }
    }
}

// The path with "." and ".." resolved and repeated slashes joined; a
// trailing slash is dropped.
QString standardized(const QString& path) {
    return QDir::cleanPath(path);
}

} // namespace

std::vector<FileTreeEntry> FileTreeFilter::filter(const std::vector<FileTreeEntry>& entries,
                                                  const QString& query,
                                                  const std::set<QString>& ignoredNames) {
    return filterLevel(entries, text::trimmedWhitespaceAndNewlines(query), ignoredNames);
}

std::vector<FlattenedTreeRow> FileTreeFilter::flatten(const std::vector<FileTreeEntry>& entries,
                                                      const std::set<QString>& expandedIDs, bool expandAll) {
    std::vector<FlattenedTreeRow> out;
    flattenInto(entries, expandedIDs, expandAll, 0, out);
    return out;
}

QStringList FileTreeFilter::breadcrumbs(const QString& label) {
    QString s = label;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList out;
    for (const QString& part : s.split(QLatin1Char('/'))) {
        if (!part.isEmpty() && part != QLatin1String(".")) {
            out.push_back(part);
        }
    }
    return out;
}

QString FileTreeFilter::relativePathLabel(const QString& filePath,
                                          const std::vector<WorkspaceRootRef>& workspaceRoots) {
    const QString file = standardized(filePath);
    std::vector<WorkspaceRootRef> roots;
    roots.reserve(workspaceRoots.size());
    for (const WorkspaceRootRef& r : workspaceRoots) {
        roots.push_back(WorkspaceRootRef{r.name, standardized(r.path)});
    }
    std::stable_sort(roots.begin(), roots.end(),
                     [](const auto& a, const auto& b) { return a.path.size() > b.path.size(); });
    for (const WorkspaceRootRef& r : roots) {
        const QString prefix = r.path.endsWith(QLatin1Char('/')) ? r.path : r.path + QLatin1Char('/');
        if (file.startsWith(prefix)) {
            QStringList parts{r.name};
            parts += breadcrumbs(file.mid(prefix.size()));
            return parts.join(QStringLiteral(" / "));
        }
    }
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    const QString name = slash < 0 ? file : file.mid(slash + 1);
    const QString parentPath = slash <= 0 ? QString() : file.left(slash);
    const QString parentName = parentPath.mid(parentPath.lastIndexOf(QLatin1Char('/')) + 1);
    if (parentName.isEmpty()) {
        return name;
    }
    return parentName + QStringLiteral(" / ") + name;
}

} // namespace mirel
