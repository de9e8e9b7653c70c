#pragma once

#include <QObject>
#include <QQmlIncubationController>
#include <QTimer>

class QQmlEngine;

namespace mirel::app {

// Builds the objects that QML makes asynchronously (a Loader with
// `asynchronous: true`, Component.incubateObject) in short slices, one per
// turn of the event loop, so that input, timers and frames run between
// them. Qt Quick's own controller for a window under the software renderer
// spends two thirds of a frame per slice, which alone is a visible stall.
class SliceIncubation : public QObject, public QQmlIncubationController {
    Q_OBJECT
public:
    // The longest stretch one slice keeps the main thread, in milliseconds.
    static constexpr int sliceMs = 3;

    explicit SliceIncubation(QObject* parent = nullptr);

    // Makes this the engine's controller before any window installs its own
    // (a window made by QML takes the engine's controller only where there
    // is none). The controller is a child of the engine.
    static void install(QQmlEngine& engine);

protected:
    void incubatingObjectCountChanged(int count) override;

private:
    void runSlice();

    QTimer turn_;
};

} // namespace mirel::app
