#include "Preview/FileNavigationHistory.h"

#include "Seams/TextRules.h"

namespace mirel {

void FileNavigationHistory::visit(const QString& raw) {
    const QString entry = text::trimmedWhitespaceAndNewlines(raw);
    if (entry.isEmpty()) {
        return;
    }
    if (index >= 0 && index < static_cast<int>(entries.size()) && entries[index] == entry) {
        return;
    }
    entries.resize(static_cast<size_t>(index + 1));
    entries.push_back(entry);
    index = static_cast<int>(entries.size()) - 1;
    while (static_cast<int>(entries.size()) > maxEntries) {
        entries.erase(entries.begin());
        --index;
    }
}

std::optional<QString> FileNavigationHistory::goBack() {
    if (!canGoBack()) {
        return std::nullopt;
    }
    --index;
    return entries[index];
}

std::optional<QString> FileNavigationHistory::goForward() {
    if (!canGoForward()) {
        return std::nullopt;
    }
    ++index;
    return entries[index];
}

} // namespace mirel
