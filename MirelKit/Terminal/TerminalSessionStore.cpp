#include "Terminal/TerminalSessionStore.h"

#include <QSet>
#include <QUuid>

namespace mirel {

TerminalSessionStore::TerminalSessionStore(std::vector<TerminalSession> sessions,
                                           std::optional<QString> activeID, bool drawerCollapsed,
                                           std::shared_ptr<LogSink> logger, std::function<QString()> makeID)
    : sessions_(std::move(sessions)), activeID_(std::move(activeID)), drawerCollapsed_(drawerCollapsed),
      log_(std::move(logger), QStringLiteral("terminal")), makeID_(std::move(makeID)) {
    if (!makeID_) {
        makeID_ = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
    }
}

std::unique_ptr<TerminalSessionStore> TerminalSessionStore::makeDefault(std::shared_ptr<LogSink> logger) {
    return std::make_unique<TerminalSessionStore>(std::vector<TerminalSession>{}, std::nullopt, true,
                                                  std::move(logger), nullptr);
}

QString TerminalSessionStore::openSession(const QString& title, const QString& workingDirectoryName) {
    QString id;
    {
        std::lock_guard g(lock_);
        id = makeID_();
        sessions_.push_back({id, title, workingDirectoryName, true});
        activeID_ = id;
        drawerCollapsed_ = false;
    }
    log_.info(QStringLiteral("session_started"),
              {{QStringLiteral("id"), id}, {QStringLiteral("cwd_name"), workingDirectoryName}});
    return id;
}

void TerminalSessionStore::closeSession(const QString& id) {
    {
        std::lock_guard g(lock_);
        auto it = std::find_if(sessions_.begin(), sessions_.end(), [&](const auto& s) { return s.id == id; });
        if (it == sessions_.end()) {
            return;
        }
        sessions_.erase(it);
        if (activeID_ == id) {
            activeID_ = sessions_.empty() ? std::nullopt : std::optional<QString>(sessions_.back().id);
        }
    }
    log_.info(QStringLiteral("session_closed"), {{QStringLiteral("id"), id}});
}

void TerminalSessionStore::select(const QString& id) {
    std::lock_guard g(lock_);
    for (const auto& s : sessions_) {
        if (s.id == id) {
            activeID_ = id;
            drawerCollapsed_ = false;
            return;
        }
    }
}

void TerminalSessionStore::setDrawerCollapsed(bool collapsed) {
    std::lock_guard g(lock_);
    drawerCollapsed_ = collapsed;
}

QString TerminalSessionStore::nextSessionTitle(const QString& base) const {
    std::lock_guard g(lock_);
    QSet<QString> used;
    for (const auto& s : sessions_) {
        used.insert(s.title);
    }
    if (!used.contains(base)) {
        return base;
    }
    for (qint64 n = 2;; ++n) {
        const QString candidate = base + QLatin1Char(' ') + QString::number(n);
        if (!used.contains(candidate)) {
            return candidate;
        }
    }
}

std::vector<TerminalSession> TerminalSessionStore::sessions() const {
    std::lock_guard g(lock_);
    return sessions_;
}

std::optional<QString> TerminalSessionStore::activeID() const {
    std::lock_guard g(lock_);
    return activeID_;
}

bool TerminalSessionStore::drawerCollapsed() const {
    std::lock_guard g(lock_);
    return drawerCollapsed_;
}

} // namespace mirel
