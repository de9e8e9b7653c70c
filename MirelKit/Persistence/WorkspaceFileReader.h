#pragma once

#include <optional>
#include <stdexcept>

#include <QByteArray>
#include <QString>

namespace mirel {

class WorkspaceReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads files that a workspace (a user folder of arbitrary content) holds,
// without letting the workspace point the read elsewhere: links are
// followed only while they stay inside the workspace root, only regular
// files are read (a named pipe would block, a device never ends), and the
// size is capped.
namespace WorkspaceFileReader {

// The bytes of `relativePath` under `workspaceRoot`; nullopt when nothing is
// there. Throws WorkspaceReadError when the file resolves outside the root,
// is not a regular file, is larger than `maxBytes` or cannot be read.
std::optional<QByteArray> read(const QString& workspaceRoot, const QString& relativePath, qint64 maxBytes);

} // namespace WorkspaceFileReader

} // namespace mirel
