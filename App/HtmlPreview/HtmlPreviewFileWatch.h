#pragma once

// Tells an HTML preview when its page, or a file of its folder that the page
// loaded, has changed on disk: once, 200 ms after the last change of a burst.
// Atomic saves (a new file renamed over the old) are followed; a file that
// goes away and comes back counts as a change both times.
#include <optional>

#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QQmlEngine>
#include <QTimer>

#include "Seams/FolderLock.h"

namespace mirel::app {

class HtmlPreviewFileWatch : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString filePath READ filePath WRITE setFilePath NOTIFY filePathChanged)
public:
    // More files than this are not watched (a page loading hundreds of
    // assets still reloads for its own file and the first ones).
    static constexpr int kMaxWatchedFiles = 256;
    static constexpr int kSettleMs = 200;

    explicit HtmlPreviewFileWatch(QObject* parent = nullptr);

    QString filePath() const { return filePath_; }
    void setFilePath(const QString& path);

    // Also watch `path` (a file the page was served).
    Q_INVOKABLE void watch(const QString& path);

Q_SIGNALS:
    void filePathChanged();
    void changed();

private:
    void rewatch();
    void check();

    QString filePath_;
    QFileSystemWatcher watcher_;
    // Each watched file's stamp when last looked at; none while it is absent.
    QHash<QString, std::optional<FileStamp>> stamps_;
    QTimer settle_;
};

} // namespace mirel::app
