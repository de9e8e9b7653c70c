#pragma once

// Shared helpers of the session's tests: a session on a temporary HOME with an
// in-memory log, and readers of the files it writes.

#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include "Logging/InMemoryLogSink.h"
#include "Session/AppSession.h"
#include "TempDir.h"

namespace mirel::app::testsupport {

// A temporary HOME for one test, with persistence switched on.
struct SessionHome {
    SessionHome() {
        QCoreApplication::setOrganizationName(QStringLiteral("Mirel"));
        QCoreApplication::setApplicationName(QStringLiteral("Mirel"));
        qunsetenv("MIREL_DISABLE_STATE_PERSISTENCE");
    }
    ~SessionHome() { qunsetenv("MIREL_DISABLE_STATE_PERSISTENCE"); }

    QString path() const { return QString::fromStdString(home.path().string()); }
    QString stateDir() const { return path() + QStringLiteral("/.mirel"); }
    QString uiStatePath() const { return stateDir() + QStringLiteral("/ui-state.json"); }

    void write(const QString& relative, const QByteArray& bytes) const {
        mirel::testing::writeFile(home.path() / relative.toStdString(), bytes.toStdString());
    }

    // A file (or, with a trailing "/", a folder) inside HOME; returns its path.
    QString make(const QString& relative) const {
        const QString full = path() + QLatin1Char('/') + relative;
        if (relative.endsWith(QLatin1Char('/'))) {
            QDir().mkpath(full);
            return full.chopped(1);
        }
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile file(full);
        file.open(QIODevice::WriteOnly);
        file.write("x\n");
        return full;
    }

    mirel::testing::TempHome home;
};

// The session together with its log.
struct SessionUnderTest {
    SessionUnderTest()
        : log(std::make_shared<InMemoryLogSink>()), session(std::make_unique<AppSession>(log)) {}

    std::vector<LogEvent> events(const QString& event) const {
        std::vector<LogEvent> out;
        for (const LogEvent& e : log->events()) {
            if (e.event == event) {
                out.push_back(e);
            }
        }
        return out;
    }

    AppSession* operator->() { return session.get(); }

    std::shared_ptr<InMemoryLogSink> log;
    std::unique_ptr<AppSession> session;
};

// The panel state file as JSON after every queued write has finished; an
// empty object when there is none.
inline QJsonObject savedUIState(AppSession& session, const SessionHome& home) {
    session.services().flushPendingWrites();
    QFile file(home.uiStatePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

inline QStringList tabIDs(AppSession& session) {
    QStringList ids;
    for (const InspectorItem& tab : session.inspector()->inspectorTabs()) {
        ids.append(tab.id);
    }
    return ids;
}

inline FileNode fileNode(const QString& path, const QString& label = QStringLiteral("ws")) {
    return FileNode{QStringLiteral("file:") + path,
                    QFileInfo(path).fileName(),
                    false,
                    false,
                    false,
                    label,
                    std::nullopt,
                    {}};
}

inline FileNode rootNode(const QString& id, const QString& name, std::vector<FileNode> children) {
    return FileNode{id, name, true, true, false, name, std::nullopt, std::move(children)};
}

} // namespace mirel::app::testsupport
