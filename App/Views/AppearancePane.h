#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "Session/AppSession.h"
#include "Views/LayoutController.h"

namespace mirel::app {

// The appearance pane's choices: theme and sidebar row height through the
// layout controller, the code font through the workspace area, the layout
// mode through the controller's toggle. Theme, row height and code font are
// also kept in the user defaults, and restore() brings them back when the
// next window is built.
class AppearancePane : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(mirel::app::AppSession* session READ session WRITE setSession NOTIFY sessionChanged REQUIRED)
    Q_PROPERTY(mirel::app::LayoutController* layoutController READ layoutController WRITE setLayoutController
                   NOTIFY layoutControllerChanged REQUIRED)

public:
    static inline const QString themeKey = QStringLiteral("mirel.appearance.theme");
    static inline const QString botRowHeightKey = QStringLiteral("mirel.appearance.botRowHeight");
    static inline const QString codeFontKey = QStringLiteral("mirel.appearance.codeFont");

    explicit AppearancePane(QObject* parent = nullptr);

    AppSession* session() const { return session_; }
    void setSession(AppSession* session);
    LayoutController* layoutController() const { return layout_; }
    void setLayoutController(LayoutController* layout);

    // "light", "dark" or "system": applied at once (also when unchanged) and
    // stored.
    Q_INVOKABLE void chooseTheme(const QString& preference);
    Q_INVOKABLE void chooseBotRowHeight(double height);
    // "vevedoza" or "sfmono".
    Q_INVOKABLE void chooseCodeFont(const QString& choice);
    // "chat" or "ide": toggles the mode only when it differs.
    Q_INVOKABLE void chooseLayoutMode(const QString& mode);

    // Applies what the user chose in an earlier run, before the window is
    // built (so the window's own start-up override still wins).
    static void restore(AppSession& session, LayoutController& layout);

Q_SIGNALS:
    void sessionChanged();
    void layoutControllerChanged();

private:
    QPointer<AppSession> session_;
    QPointer<LayoutController> layout_;
};

} // namespace mirel::app
