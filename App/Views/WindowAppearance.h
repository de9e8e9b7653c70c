#pragma once

#include <memory>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "Logging/ComponentLogger.h"
#include "Views/LayoutController.h"

namespace mirel::app {

// The appearance the user chose for the whole application (light, dark or
// the system's) and its application to the design tokens. For this run only;
// the settings restore it at start-up.
class WindowAppearance : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The layout controller owns the window appearance.")

    // Changed only through setAppearance() and toggleLightDarkAppearance().
    Q_PROPERTY(QString appearance READ appearanceText NOTIFY appearanceChanged)

public:
    using AppearancePreference = LayoutController::AppearancePreference;

    WindowAppearance(std::shared_ptr<LogSink> logger, QObject* parent);

    AppearancePreference appearance() const { return appearance_; }
    QString appearanceText() const;
    // Stores the preference, applies it to the whole application and logs
    // "appearance_changed", also when it was already the preference.
    void setAppearance(AppearancePreference preference);
    Q_INVOKABLE void setAppearance(const QString& preference);
    // Light forces the light scheme, dark the dark one, system removes the
    // override so the application follows the platform.
    Q_INVOKABLE void applyAppearance();
    Q_INVOKABLE void toggleLightDarkAppearance(bool isCurrentlyDark);

Q_SIGNALS:
    void appearanceChanged();

private:
    AppearancePreference appearance_ = AppearancePreference::system;
    ComponentLogger uiLog_;
};

} // namespace mirel::app
