#include "Views/SlicedIncubation.h"

#include <QQmlEngine>

namespace mirel::app {

SlicedIncubation::SlicedIncubation(QObject* parent) : QObject(parent) {
    // One slice per pass of the event loop: the next one is started only
    // once this one is done, so it waits for whatever came in meanwhile
    // (input, a frame, a timer) instead of following at once.
    slice_.setSingleShot(true);
    slice_.setInterval(0);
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
