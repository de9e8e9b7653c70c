#include "HtmlPreview/HtmlPreviewFileWatch.h"

#include <QFileInfo>

namespace mirel::app {

HtmlPreviewFileWatch::HtmlPreviewFileWatch(QObject* parent) : QObject(parent) {
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, &HtmlPreviewFileWatch::check);
    // Every event only restarts the wait; what changed is read once it ends.
    connect(&watcher_, &QFileSystemWatcher::fileChanged, &settle_, qOverload<>(&QTimer::start));
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, &settle_, qOverload<>(&QTimer::start));
}

void HtmlPreviewFileWatch::setFilePath(const QString& path) {
    if (path == filePath_) {
        return;
    }
    filePath_ = path;
    stamps_.clear();
    settle_.stop();
    if (!watcher_.files().isEmpty()) {
        watcher_.removePaths(watcher_.files());
    }
    if (!watcher_.directories().isEmpty()) {
        watcher_.removePaths(watcher_.directories());
    }
    if (!path.isEmpty()) {
        stamps_.insert(path, FileStamp::of(path));
        // The folder tells of renames over the file and of its return.
        watcher_.addPath(QFileInfo(path).absolutePath());
        rewatch();
    }
    Q_EMIT filePathChanged();
}

void HtmlPreviewFileWatch::watch(const QString& path) {
    if (path.isEmpty() || stamps_.contains(path) || stamps_.size() >= kMaxWatchedFiles) {
        return;
    }
    stamps_.insert(path, FileStamp::of(path));
    rewatch();
}

// A file replaced by rename drops out of the watcher; take it up again.
void HtmlPreviewFileWatch::rewatch() {
    const QStringList watched = watcher_.files();
    for (auto it = stamps_.constBegin(); it != stamps_.constEnd(); ++it) {
        if (it->has_value() && !watched.contains(it.key())) {
            watcher_.addPath(it.key());
        }
    }
}

void HtmlPreviewFileWatch::check() {
    bool differs = false;
    for (auto it = stamps_.begin(); it != stamps_.end(); ++it) {
        const std::optional<FileStamp> now = FileStamp::of(it.key());
        if (now != *it) {
            *it = now;
            differs = true;
        }
    }
    rewatch();
    if (differs) {
        Q_EMIT changed();
    }
}

} // namespace mirel::app
