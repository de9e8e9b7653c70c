#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QtQml/qqmlregistration.h>

#include "Client/MemoryRpcClient.h"
#include "Models/MemoryItemListModel.h"

namespace mirel::app {

class AppSession;

// What one memory panel shows and where its changes go. With an engine and
// a current bot, the panel's "bot" scope is that bot's memory (a group's
// memory for a group chat) and "team" the team's, read and changed through
// MemoryRpcClient on a worker; the panel follows "memory.updated" for its
// scope. Without an engine (or without a bot) it works on the session's
// in-memory list and says so (`isLocal`).
//
// Made by the panel view, one per panel; its state lives as long as the
// view. Every call returns at once; results land on the main thread, and
// a load or search that a newer one overtook is dropped.
class MemoryPanelHost : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(mirel::app::AppSession* session READ session WRITE setSession NOTIFY sessionChanged)
    // "bot" or "team".
    Q_PROPERTY(QString scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(mirel::app::MemoryItemListModel* items READ items CONSTANT)
    // "idle", "loading", "ready", "empty" or "offline" (with `message`).
    Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString message READ message NOTIFY phaseChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool isLocal READ isLocal NOTIFY isLocalChanged)
    // The current bot's name, "Mirel" without one.
    Q_PROPERTY(QString botName READ botName NOTIFY botNameChanged)

public:
    explicit MemoryPanelHost(QObject* parent = nullptr);
    ~MemoryPanelHost() override;

    AppSession* session() const { return session_; }
    void setSession(AppSession* session);
    QString scope() const { return scope_; }
    void setScope(const QString& scope);
    MemoryItemListModel* items() { return &items_; }
    QString phase() const { return phase_; }
    QString message() const { return message_; }
    bool busy() const { return inFlight_ > 0; }
    bool isLocal() const;
    QString botName() const;

    // The memory scope the engine is asked about for the selected scope;
    // none when the panel works locally.
    std::optional<QString> engineScope() const;

    Q_INVOKABLE void reload();
    // A blank query reloads.
    Q_INVOKABLE void search(const QString& query);
    // A new entry; false (and nothing sent) when the title or body is blank.
    Q_INVOKABLE bool remember(const QString& title, const QString& body);
    Q_INVOKABLE void undoLast();

Q_SIGNALS:
    void sessionChanged();
    void scopeChanged();
    void phaseChanged();
    void busyChanged();
    void isLocalChanged();
    void botNameChanged();
    // A write or an undo ended; `ok` false when it failed.
    void changeFinished(bool ok);

private:
    struct Outcome {
        std::vector<MemoryItemSummary> items;
        bool ok = true;
        QString failure;
    };
    using Job = std::function<Outcome(const MemoryRpcClient&)>;

    void setPhase(const QString& phase, const QString& message = {});
    void begin();
    void end();
    // Runs `job` on the worker (with the engine) or at once (locally, through
    // `local`); `done` gets its outcome on the main thread.
    void run(Job job, std::function<Outcome()> local, std::function<void(Outcome)> done);
    void showList(Outcome outcome, const QString& failureText);
    void showFailure(const QString& fixed, const QString& detail);
    void write(const MemoryWriteRequest& request);
    std::vector<MemoryItemSummary> localItems(const QString& scope) const;
    void followSession();
    void memoryUpdated(const QString& scope, const QString& targetId);

    QPointer<AppSession> session_;
    QString scope_ = QStringLiteral("bot");
    MemoryItemListModel items_;
    QString phase_ = QStringLiteral("idle");
    QString message_;
    int inFlight_ = 0;
    uint64_t listSerial_ = 0;
    bool wasLocal_ = true;
    QThreadPool worker_;
    std::vector<QMetaObject::Connection> followed_;
};

} // namespace mirel::app
