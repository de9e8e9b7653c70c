#include "Runtime/NodeExecutableResolver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QProcessEnvironment>

namespace mirel::NodeExecutableResolver {

bool isExecutableFile(const QString& path) {
    if (path.isEmpty()) {
        return false;
    }
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    return ::stat(p.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.constData(), X_OK) == 0;
}

Environment processEnvironment() {
    Environment env;
    const auto sys = QProcessEnvironment::systemEnvironment();
    for (const QString& key : sys.keys()) {
        env[key] = sys.value(key);
    }
    return env;
}

ResolvedNodeLaunch resolve(const QString& scriptPath, const std::optional<QString>& bundledNodePath,
                           const Environment& env, const QString& homeDirectory,
                           const std::function<bool(const QString&)>& isExecutable,
                           const std::shared_ptr<LogSink>& logger) {
    std::vector<std::pair<QString, QString>> candidates;
    if (auto it = env.find(QStringLiteral("MIREL_NODE_PATH")); it != env.end() && !it->second.isEmpty()) {
        candidates.emplace_back(it->second, QStringLiteral("env_override"));
    }
    if (bundledNodePath && !bundledNodePath->isEmpty()) {
        candidates.emplace_back(*bundledNodePath, QStringLiteral("bundled"));
    }
    if (auto it = env.find(QStringLiteral("PATH")); it != env.end() && !it->second.isEmpty()) {
        for (const QString& entry : it->second.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
            if (!entry.startsWith(QLatin1Char('/'))) {
                continue;
            }
            QString dir = entry;
            while (dir.size() > 1 && dir.endsWith(QLatin1Char('/'))) {
                dir.chop(1);
            }
            candidates.emplace_back(dir == QLatin1String("/") ? QStringLiteral("/node")
                                                              : dir + QStringLiteral("/node"),
                                    QStringLiteral("path"));
        }
    }
    if (!homeDirectory.isEmpty()) {
        QString home = homeDirectory;
        while (home.size() > 1 && home.endsWith(QLatin1Char('/'))) {
            home.chop(1);
        }
        candidates.emplace_back(home + QStringLiteral("/.local/bin/node"), QStringLiteral("local_bin"));
    }
    candidates.emplace_back(QStringLiteral("/opt/homebrew/bin/node"), QStringLiteral("homebrew"));
    candidates.emplace_back(QStringLiteral("/usr/local/bin/node"), QStringLiteral("usr_local"));

    for (const auto& [path, source] : candidates) {
        if (isExecutable && isExecutable(path)) {
            if (logger) {
                logger->emit(LogEvent{logTimestampNow(),
                                      QStringLiteral("INFO"),
                                      QStringLiteral("runtime.node_resolver"),
                                      QStringLiteral("resolved"),
                                      {{QStringLiteral("source"), source}}});
            }
            return {path, {scriptPath}, source};
        }
    }
    if (logger) {
        logger->emit(LogEvent{logTimestampNow(),
                              QStringLiteral("WARN"),
                              QStringLiteral("runtime.node_resolver"),
                              QStringLiteral("fallback_env"),
                              {{QStringLiteral("source"), QStringLiteral("env_fallback")}}});
    }
    return {
        QStringLiteral("/usr/bin/env"), {QStringLiteral("node"), scriptPath}, QStringLiteral("env_fallback")};
}

} // namespace mirel::NodeExecutableResolver
