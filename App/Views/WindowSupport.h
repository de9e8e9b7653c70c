#pragma once

#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace mirel::app {

class AppSession;

// What the main window's views need beyond the session's own members: the
// developer appearance override, the tab strip's scroll rule, reads of the
// terminal store (which is not observed: callers re-read on terminalEpoch),
// and the lists the chrome and the inspector build from the session.
// `session` arguments are the AppSession; anything else does nothing and
// gives empty results.
class WindowSupport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit WindowSupport(QObject* parent = nullptr);
    static WindowSupport* create(QQmlEngine*, QJSEngine*) { return new WindowSupport; }

    // MIREL_APPEARANCE exactly "dark" or "light" forces that appearance on
    // the whole application; any other value, or none, changes nothing. The
    // layout controller's appearance preference is left alone, so its next
    // change replaces the override.
    Q_INVOKABLE void applyAppearanceOverride() const;

    // The user's home folder as a file URL: where the folder and file
    // dialogs start (not the process's working folder).
    Q_INVOKABLE QUrl homeFolder() const;

    // The tab strip's offset that shows the item [itemMinX, itemMaxX], and
    // its offset after a wheel movement of (dx, dy) points.
    Q_INVOKABLE double offsetToReveal(double itemMinX, double itemMaxX, double viewportWidth, double current,
                                      double contentWidth) const;
    Q_INVOKABLE double nextWheelOffset(double current, double contentWidth, double viewportWidth, double dx,
                                       double dy) const;

    // The active terminal session's id (empty when none) and the number of
    // open terminal sessions.
    Q_INVOKABLE QString activeTerminalID(QObject* session) const;
    Q_INVOKABLE int terminalSessionCount(QObject* session) const;

    // Quick search: the bots, then the workspace roots, then the open files
    // that a workspace holds, as {id, title, subtitle, category, recentRank}
    // with ranks counting up across the three groups.
    Q_INVOKABLE QVariantList quickSearchItems(QObject* session) const;
    // Acts on a chosen quick-search item by its category and closes the sheet.
    Q_INVOKABLE void chooseQuickSearchItem(QObject* session, const QVariantMap& item) const;

    // The open files that a workspace holds, as {id, name}, in open order;
    // a file is taken from the first workspace that holds it.
    Q_INVOKABLE QVariantList recentFileItems(QObject* session) const;
    // Opens the first open file named `name` in the inspector; with no such
    // file, the files tab.
    Q_INVOKABLE void openRecentFile(QObject* session, const QString& name) const;

    // Opens `text` as a URL in the user's default handler. A text that is
    // not a valid absolute URL does nothing; the system's own failure to
    // open it is not reported.
    Q_INVOKABLE void openURL(const QString& text) const;
    // The address of the phone companion app's store page.
    Q_INVOKABLE QString qexSorvanAppStoreURL() const;
};

} // namespace mirel::app
