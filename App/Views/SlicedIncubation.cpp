#include "Views/SlicedIncubation.h"

#include <QQmlEngine>

namespace mirel::app {

SlicedIncubation::SlicedIncubation(QObject* parent) : QObject(parent) {
    // A slice, then a millisecond for whatever came in meanwhile (input, a
    // frame, a timer) before the next slice: slices never follow each other
    // in one pass of the event loop.
    slice_.setSingleShot(true);
    slice_.setTimerType(Qt::PreciseTimer);
    slice_.setInterval(1);
    connect(&slice_, &QTimer::timeout, this, [this] {
        incubateFor(sliceMs);
        if (incubatingObjectCount() > 0) {
            slice_.start();
        }
    });
}

void SlicedIncubation::install(QQmlEngine& engine) {
    if (!engine.incubationController()) {
        engine.setIncubationController(new SlicedIncubation(&engine));
    }
}

void SlicedIncubation::incubatingObjectCountChanged(int count) {
    if (count > 0 && !slice_.isActive()) {
        slice_.start();
    } else if (count == 0) {
        slice_.stop();
    }
}

} // namespace mirel::app
