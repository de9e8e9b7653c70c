#include "Preview/FilePreviewCache.h"

#include <chrono>

#include "Logging/ComponentLogger.h"
#include "Preview/PreviewKind.h"

namespace mirel {

namespace {
qint64 bytesOf(const FilePreviewEntry& e) {
    // UTF-16 storage of the source; the parsed document is of the same order.
    return static_cast<qint64>(e.source.size()) * 2 * (e.document ? 2 : 1);
}
} // namespace

FilePreviewCache::FilePreviewCache(int capacity, qint64 maxBytes)
    : capacity_(capacity < 2 ? 1 : capacity), maxBytes_(maxBytes > 0 ? maxBytes : kDefaultMaxBytes) {}

FilePreviewLoadResult FilePreviewCache::loadOrParse(const QString& fileID, const QString& fileName,
                                                    const QString& fingerprint,
                                                    const std::function<QString()>& loadSource,
                                                    const std::shared_ptr<LogSink>& logger) {
    return loadOrParse(
        fileID, fileName, fingerprint,
        std::function<PreviewSource()>([&loadSource] {
            PreviewSource s;
            s.text = loadSource ? loadSource() : QString();
            return s;
        }),
        logger);
}

FilePreviewLoadResult FilePreviewCache::loadOrParse(const QString& fileID, const QString& fileName,
                                                    const QString& fingerprint,
                                                    const std::function<PreviewSource()>& loadSource,
                                                    const std::shared_ptr<LogSink>& logger) {
    const auto started = std::chrono::steady_clock::now();
    auto elapsedMs = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    };
    auto log = [&](const FilePreviewLoadResult& r) {
        if (!logger) {
            return;
        }
        ComponentLogger(logger, QStringLiteral("ui.preview"))
            .info(
                QStringLiteral("preview.switch_timing"),
                {{QStringLiteral("cacheHit"), r.cacheHit ? QStringLiteral("true") : QStringLiteral("false")},
                 {QStringLiteral("elapsedMs"), QString::number(r.elapsedMs, 'f', 2)},
                 {QStringLiteral("blocks"),
                  QString::number(r.entry.document ? r.entry.document->blocks.size() : 0)}});
    };

    std::optional<FilePreviewLoadResult> hit;
    {
        std::lock_guard g(lock_);
        auto it = entries_.find(fileID);
        if (it != entries_.end() && it->second.entry.fingerprint == fingerprint) {
            recency_.splice(recency_.begin(), recency_, it->second.recency);
            hit = FilePreviewLoadResult{it->second.entry, true, 0};
        }
    }
    if (hit) {
        hit->elapsedMs = elapsedMs();
        log(*hit);
        return *hit;
    }

    FilePreviewEntry entry;
    if (loadSource) {
        PreviewSource loaded = loadSource();
        entry.source = std::move(loaded.text);
        entry.truncated = loaded.truncated;
        entry.binary = loaded.binary;
        entry.special = loaded.special;
        entry.fileSize = loaded.fileSize;
    }
    if (PreviewKindResolver::resolve(fileName) == PreviewKind::markdown) {
        entry.document = MarkdownDocument(entry.source);
    }
    entry.fingerprint = fingerprint;

    {
        std::lock_guard g(lock_);
        if (auto it = entries_.find(fileID); it != entries_.end()) {
            bytes_ -= it->second.bytes;
            recency_.erase(it->second.recency);
            entries_.erase(it);
        }
        recency_.push_front(fileID);
        Slot slot{entry, bytesOf(entry), recency_.begin()};
        bytes_ += slot.bytes;
        entries_.emplace(fileID, std::move(slot));
        evictLocked();
    }
    FilePreviewLoadResult r{std::move(entry), false, elapsedMs()};
    log(r);
    return r;
}

void FilePreviewCache::evictLocked() {
    while (entries_.size() > 1 && (entries_.size() > static_cast<size_t>(capacity_) || bytes_ > maxBytes_)) {
        const QString victim = recency_.back();
        recency_.pop_back();
        auto it = entries_.find(victim);
        if (it != entries_.end()) {
            bytes_ -= it->second.bytes;
            entries_.erase(it);
        }
    }
}

void FilePreviewCache::invalidate(const QString& fileID) {
    std::lock_guard g(lock_);
    auto it = entries_.find(fileID);
    if (it == entries_.end()) {
        return;
    }
    bytes_ -= it->second.bytes;
    recency_.erase(it->second.recency);
    entries_.erase(it);
}

int FilePreviewCache::count() const {
    std::lock_guard g(lock_);
    return static_cast<int>(entries_.size());
}

qint64 FilePreviewCache::heldBytes() const {
    std::lock_guard g(lock_);
    return bytes_;
}

bool FilePreviewCache::contains(const QString& fileID) const {
    std::lock_guard g(lock_);
    return entries_.count(fileID) > 0;
}

} // namespace mirel
