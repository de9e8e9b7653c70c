#pragma once

#include <optional>

#include <QString>

#include "Seams/FolderLock.h"
#include "Seams/LogEvent.h"

namespace mirel {

// Renames the file at `path` to a free name beside it that carries the UTC
// time: "<name>.corrupt-YYYYMMDDThhmmssZ" (then "-2", "-3", ... when taken),
// the form the engine uses for its own state files. Returns the new file
// name (no folder). Throws std::runtime_error, naming the file only, when
// the rename fails; the file then stays where it was.
QString setFileAside(const QString& path);

// The same, then one WARN `module` "state.set_aside" {"file", "movedTo",
// "reason"} to `sink` (when given). Use before a write would replace a file
// whose content could not be read whole, so that the write loses nothing.
QString setFileAsideWithWarning(const QString& path, const QString& reason, LogSink* sink,
                                const QString& module);

// What a store remembers of a file it could not read whole: which version
// it was (the next write sets aside that version only, not one another
// writer put there since) and why.
struct UnreadableFileNote {
    std::optional<FileStamp> stamp;
    QString reason;
};

// Called by a writer holding the file's folder lock just before it replaces
// `path`: when `note` names the file that is still there, sets it aside with
// a warning; then clears `note`. Throws as setFileAside, leaving `note` set.
void setAsideIfStillThere(const QString& path, std::optional<UnreadableFileNote>& note, LogSink* sink,
                          const QString& module);

} // namespace mirel
