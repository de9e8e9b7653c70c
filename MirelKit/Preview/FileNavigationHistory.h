#pragma once

#include <optional>
#include <vector>

#include <QString>

namespace mirel {

// Back/forward history of previewed files, like a browser's.
struct FileNavigationHistory {
    explicit FileNavigationHistory(int maxEntries = 100) : maxEntries(maxEntries < 1 ? 1 : maxEntries) {}

    void visit(const QString& entry);
    std::optional<QString> goBack();
    std::optional<QString> goForward();
    bool canGoBack() const { return index > 0; }
    bool canGoForward() const { return index >= 0 && index + 1 < static_cast<int>(entries.size()); }

    std::vector<QString> entries;
    int index = -1;
    int maxEntries;
};

} // namespace mirel
