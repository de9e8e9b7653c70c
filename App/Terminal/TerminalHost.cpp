#include "Terminal/TerminalHost.h"

#include <QDesktopServices>

#include "Terminal/MirelTerminalView.h"
#include "Terminal/TerminalPalette.h"

namespace mirel::app {

TerminalHost::TerminalHost(QQuickItem* parent) : QQuickItem(parent) {
    setObjectName(QStringLiteral("terminal.host"));
}

QObject* TerminalHost::session() const {
    return session_.data();
}

TerminalPanelSource* TerminalHost::source() const {
    return sourceObject_ ? source_ : nullptr;
}

void TerminalHost::setSession(QObject* session) {
    if (session == session_) {
        return;
    }
    session_ = session;
    // The panel source is the object given or, for the session, its
    // terminal area.
    QObject* holder = session;
    if (holder && !qobject_cast<TerminalPanelSource*>(holder)) {
        holder = holder->property("terminal").value<QObject*>();
    }
    source_ = holder ? qobject_cast<TerminalPanelSource*>(holder) : nullptr;
    sourceObject_ = source_ ? holder : nullptr;
    Q_EMIT sessionChanged();
    refresh();
}

void TerminalHost::setSessionID(const QString& id) {
    if (id == sessionID_) {
        return;
    }
    sessionID_ = id;
    Q_EMIT sessionIDChanged();
    refresh();
}

void TerminalHost::setWorkingDirectory(const QString& path) {
    if (path == workingDirectory_) {
        return;
    }
    workingDirectory_ = path;
    Q_EMIT workingDirectoryChanged();
    refresh();
}

void TerminalHost::setDark(bool dark) {
    if (dark == isDark_) {
        return;
    }
    isDark_ = dark;
    Q_EMIT isDarkChanged();
    refresh();
}

void TerminalHost::setEpoch(int epoch) {
    if (epoch == epoch_) {
        return;
    }
    epoch_ = epoch;
    Q_EMIT epochChanged();
    refresh();
}

QColor TerminalHost::terminalBackground() const {
    return TerminalPalette::forAppearance(isDark_).background;
}

MirelTerminalView* TerminalHost::mounted() const {
    return mounted_ && mounted_->parentItem() == this ? mounted_.data() : nullptr;
}

void TerminalHost::componentComplete() {
    QQuickItem::componentComplete();
    refresh();
}

void TerminalHost::refresh() {
    TerminalPanelSource* from = source();
    if (!isComponentComplete() || !from || sessionID_.isEmpty()) {
        return;
    }
    const QString directory =
        workingDirectory_.isEmpty() ? from->activeTerminalWorkingDirectoryURL() : workingDirectory_;
    MirelTerminalView* view = from->terminalView(sessionID_, directory);
    view->setWorkingDirectoryURL(QUrl::fromLocalFile(directory));
    view->applyTheme(isDark_);
    wire(view, *from);
    mount(view);
}

void TerminalHost::wire(MirelTerminalView* view, TerminalPanelSource& from) {
    view->setPathLogger(from.terminalLogger());
    // A clicked path opens only inside a workspace root (or the directory
    // the terminal works in).
    QStringList roots = from.terminalLinkRoots();
    roots << view->workingDirectoryURL().toLocalFile();
    view->setLinkRoots(roots);
    QPointer<QObject> owner(sourceObject_);
    TerminalPanelSource* opener = &from;
    view->setOnOpenFile([owner, opener](const QUrl& url, std::optional<int>, std::optional<int>) {
        if (owner) {
            opener->openTerminalFile(url);
        }
    });
    view->setOnRevealDirectory([](const QUrl& url) { QDesktopServices::openUrl(url); });
}

void TerminalHost::mount(MirelTerminalView* view) {
    if (mounted_ && mounted_ != view && mounted_->parentItem() == this) {
        mounted_->setParentItem(nullptr); // the session shown before
    }
    if (view->parentItem() != this) {
        view->setParentItem(this); // out of any other host
        view->setPosition(QPointF(0, 0));
    }
    if (view->size() != size()) {
        view->setSize(size());
    }
    mounted_ = view;
}

void TerminalHost::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A view another host has taken meanwhile is left alone.
    if (MirelTerminalView* view = mounted(); view && view->size() != newGeometry.size()) {
        view->setSize(newGeometry.size());
    }
}

} // namespace mirel::app
