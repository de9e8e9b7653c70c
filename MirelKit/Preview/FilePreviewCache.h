#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <QString>

#include "Preview/MarkdownDocument.h"
#include "Preview/PreviewSourceReader.h"
#include "Seams/LogEvent.h"

namespace mirel {

struct FilePreviewEntry {
    QString source;
    std::optional<MarkdownDocument> document; // Markdown files only
    QString fingerprint;
    // How the capped reader found the file (all false/0 for a text given
    // whole): `source` is only its head, or empty for a binary file.
    bool truncated = false;
    bool binary = false;
    bool special = false;
    qint64 fileSize = 0;
};

struct FilePreviewLoadResult {
    FilePreviewEntry entry;
    bool cacheHit = false;
    double elapsedMs = 0;
};

// Least-recently-used cache of loaded preview texts (and their parsed
// Markdown), keyed by file node id. Bounded by entry count and by the bytes
// of the texts it holds, so a few huge files cannot pin unbounded memory;
// the entry just loaded always stays. Thread-safe; a load runs outside the
// lock.
class FilePreviewCache {
public:
    static constexpr qint64 kDefaultMaxBytes = 96ll * 1024 * 1024;

    explicit FilePreviewCache(int capacity, qint64 maxBytes = kDefaultMaxBytes);

    FilePreviewLoadResult loadOrParse(const QString& fileID, const QString& fileName,
                                      const QString& fingerprint, const std::function<QString()>& loadSource,
                                      const std::shared_ptr<LogSink>& logger = nullptr);
    // The same with a load that reports what the capped reader found.
    FilePreviewLoadResult loadOrParse(const QString& fileID, const QString& fileName,
                                      const QString& fingerprint, const std::function<PreviewSource()>& loadSource,
                                      const std::shared_ptr<LogSink>& logger = nullptr);

    void invalidate(const QString& fileID);

    int capacity() const { return capacity_; }
    int count() const;
    qint64 heldBytes() const;
    bool contains(const QString& fileID) const;

private:
    struct Slot {
        FilePreviewEntry entry;
        qint64 bytes = 0;
        std::list<QString>::iterator recency;
    };
    void evictLocked();

    const int capacity_;
    const qint64 maxBytes_;
    mutable std::mutex lock_;
    std::map<QString, Slot> entries_;
    std::list<QString> recency_; // front = most recent
    qint64 bytes_ = 0;
};

} // namespace mirel
