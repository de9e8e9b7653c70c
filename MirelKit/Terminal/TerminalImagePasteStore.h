#pragma once

#include <memory>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include "Seams/LogEvent.h"

namespace mirel {

struct TerminalImagePasteResult {
    QUrl fileURL;
    QString shellEscapedPath;
};

// Images pasted into a terminal are written to a private cache folder and
// their quoted path typed into the shell.
namespace TerminalImagePasteStore {

// <Caches>/Mirel/terminal-paste (the temporary folder when there is no
// cache folder); creates nothing.
QUrl defaultCacheDirectory();

// 'text' with every ' inside written '\''.
QString posixShellEscape(const QString& text);

// Creates the folder (0700), deletes its ".png" files (hidden ones skipped)
// last modified more than `ttlSeconds` before `now`, writes the bytes to
// "paste-<secs>-<uuid8>.png" created 0600, logs and returns the new file.
// Throws std::runtime_error with the system's reason on failure.
TerminalImagePasteResult saveAndPrune(const QByteArray& pngData, const QUrl& cacheDirectory,
                                      const QDateTime& now, double ttlSeconds,
                                      const std::shared_ptr<LogSink>& logger = nullptr);

} // namespace TerminalImagePasteStore

} // namespace mirel
