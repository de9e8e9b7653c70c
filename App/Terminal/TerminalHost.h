#pragma once

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include "Terminal/TerminalPanelSource.h"

namespace mirel::app {

class MirelTerminalView;

// Where a terminal panel shows its session: on every update it fetches the
// session's view from the process hub (which starts the shell only for a
// session it does not know), sets its working directory and colours,
// installs the session's logger and the path-link handlers, and re-parents
// that very view into itself, filling it. A view another host has taken is
// taken back on this host's next update, and it is never recreated. It
// reaches the application only through a TerminalPanelSource: `session` is
// that source or an object whose "terminal" property is (the session).
class TerminalHost : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject* session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QString sessionID READ sessionID WRITE setSessionID NOTIFY sessionIDChanged)
    Q_PROPERTY(QString workingDirectory READ workingDirectory WRITE setWorkingDirectory NOTIFY
                   workingDirectoryChanged)
    Q_PROPERTY(bool isDark READ isDark WRITE setDark NOTIFY isDarkChanged)
    // Bound to the terminal epoch: each change is an update.
    Q_PROPERTY(int epoch READ epoch WRITE setEpoch NOTIFY epochChanged)
    // The terminal's own background for `isDark`, for the panel's margin.
    Q_PROPERTY(QColor terminalBackground READ terminalBackground NOTIFY isDarkChanged)

public:
    explicit TerminalHost(QQuickItem* parent = nullptr);

    QObject* session() const;
    void setSession(QObject* session);
    QString sessionID() const { return sessionID_; }
    void setSessionID(const QString& id);
    QString workingDirectory() const { return workingDirectory_; }
    void setWorkingDirectory(const QString& path);
    bool isDark() const { return isDark_; }
    void setDark(bool dark);
    int epoch() const { return epoch_; }
    void setEpoch(int epoch);
    QColor terminalBackground() const;

    // The view this host mounted last, while it is still here.
    MirelTerminalView* mounted() const;

Q_SIGNALS:
    void sessionChanged();
    void sessionIDChanged();
    void workingDirectoryChanged();
    void isDarkChanged();
    void epochChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void refresh();
    TerminalPanelSource* source() const;
    void wire(MirelTerminalView* view, TerminalPanelSource& from);
    void mount(MirelTerminalView* view);

    QPointer<QObject> session_;
    // The panel source found on session_, while the object holding it lives.
    QPointer<QObject> sourceObject_;
    TerminalPanelSource* source_ = nullptr;
    QString sessionID_;
    QString workingDirectory_;
    bool isDark_ = false;
    int epoch_ = 0;
    QPointer<MirelTerminalView> mounted_;
};

} // namespace mirel::app
