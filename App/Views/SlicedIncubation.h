#pragma once

#include <QObject>
#include <QQmlIncubationController>
#include <QTimer>

class QQmlEngine;

namespace mirel::app {

// Builds the objects that views create in the background (a Loader with
// `asynchronous: true`, and the delegates and repeated items nested in it)
// in short slices of the main thread, one per pass of the event loop, so
// that input, timers and frames are never held up by more than one slice. Qt Quick's own controller gives a
// window without a render thread slices of two thirds of a frame, long enough to be seen as a stall.
class SlicedIncubation : public QObject, public QQmlIncubationController {
    Q_OBJECT
public:
    static constexpr int sliceMs = 2;

    explicit SlicedIncubation(QObject* parent = nullptr);

    // Gives `engine` a controller of this kind, owned by the engine, unless
    // it has one already; to be called before the engine builds a window,
    // which would otherwise install Qt Quick's own.
    static void install(QQmlEngine& engine);

protected:
    void incubatingObjectCountChanged(int count) override;

private:
    QTimer slice_;
};

} // namespace mirel::app
