#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "Seams/LogEvent.h"

namespace mirel {

struct ResolvedNodeLaunch {
    QString executable;
    std::vector<QString> arguments;
    QString source; // "env_override", "bundled", "path", "local_bin", "homebrew", "usr_local", "env_fallback"
    friend bool operator==(const ResolvedNodeLaunch&, const ResolvedNodeLaunch&) = default;
};

// Finds a Node runtime to run a script with, in a fixed order of preference:
// MIREL_NODE_PATH, the bundled one, each absolute PATH entry, ~/.local/bin,
// /opt/homebrew/bin, /usr/local/bin; else "/usr/bin/env node". Relative PATH
// entries are never tried: they would resolve against whatever folder the
// app was started from.
namespace NodeExecutableResolver {

using Environment = std::map<QString, QString>;

// The file system's test: a regular file this user may execute.
bool isExecutableFile(const QString& path);

ResolvedNodeLaunch resolve(const QString& scriptPath, const std::optional<QString>& bundledNodePath,
                           const Environment& env, const QString& homeDirectory,
                           const std::function<bool(const QString&)>& isExecutable = isExecutableFile,
                           const std::shared_ptr<LogSink>& logger = nullptr);

// The process environment as a map.
Environment processEnvironment();

} // namespace NodeExecutableResolver

} // namespace mirel
