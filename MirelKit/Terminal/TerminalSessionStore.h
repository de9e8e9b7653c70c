#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QString>

#include "Logging/ComponentLogger.h"

namespace mirel {

struct TerminalSession {
    QString id;
    QString title;
    QString workingDirectoryName;
    bool isOpen = true;
    friend bool operator==(const TerminalSession&, const TerminalSession&) = default;
};

// The terminal tabs, in opening order, and which one is active. Every
// operation holds the store's lock for its whole run.
class TerminalSessionStore {
public:
    TerminalSessionStore(std::vector<TerminalSession> sessions, std::optional<QString> activeID,
                         bool drawerCollapsed, std::shared_ptr<LogSink> logger,
                         std::function<QString()> makeID);

    // Empty, nothing active, drawer collapsed, a new UUID per session.
    static std::unique_ptr<TerminalSessionStore> makeDefault(std::shared_ptr<LogSink> logger);

    QString openSession(const QString& title, const QString& workingDirectoryName);
    void closeSession(const QString& id);
    void select(const QString& id);
    void setDrawerCollapsed(bool collapsed);
    QString nextSessionTitle(const QString& base) const;

    std::vector<TerminalSession> sessions() const;
    std::optional<QString> activeID() const;
    bool drawerCollapsed() const;

private:
    mutable std::mutex lock_;
    std::vector<TerminalSession> sessions_;
    std::optional<QString> activeID_;
    bool drawerCollapsed_;
    ComponentLogger log_;
    std::function<QString()> makeID_;
};

} // namespace mirel
