#pragma once

#include <optional>

#include <QObject>
#include <QRect>
#include <QtQml/qqmlregistration.h>

namespace mirel::app {

// The chrome bar's double-click zoom: the application's window fills its
// screen's available area, and the next double click puts it back where it
// was. Keeps only the frame saved before the last zoom, for as long as the
// chrome lives.
class WindowZoomController : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool hasSavedFrame READ hasSavedFrame NOTIFY savedFrameChanged)

public:
    explicit WindowZoomController(QObject* parent = nullptr);

    bool hasSavedFrame() const { return savedPreZoomFrame_.has_value(); }

    // The focused window, else the first visible window; its screen, else the
    // primary screen. Without either nothing changes.
    Q_INVOKABLE void toggle();

Q_SIGNALS:
    void savedFrameChanged();

private:
    std::optional<QRectF> savedPreZoomFrame_;
};

} // namespace mirel::app
