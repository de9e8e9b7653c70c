#include "Views/SliceIncubation.h"

#include <QQmlEngine>

namespace mirel::app {

SliceIncubation::SliceIncubation(QObject* parent) : QObject(parent) {
    // A zero timer fires once the events already queued have been handled:
    // a click, a key or a frame that came in during a slice goes first.
    turn_.setInterval(0);
    turn_.setSingleShot(true);
    connect(&turn_, &QTimer::timeout, this, &SliceIncubation::runSlice);
}

void SliceIncubation::install(QQmlEngine& engine) {
    if (engine.incubationController() == nullptr) {
        engine.setIncubationController(new SliceIncubation(&engine));
    }
}

void SliceIncubation::incubatingObjectCountChanged(int count) {
    if (count > 0 && !turn_.isActive()) {
        turn_.start();
    }
}

void SliceIncubation::runSlice() {
    if (engine() == nullptr) {
        return;
    }
    incubateFor(sliceMs);
    if (incubatingObjectCount() > 0) {
        turn_.start();
    }
}

} // namespace mirel::app
