#include "Views/SlicedIncubation.h"

#include <QQmlEngine>

namespace mirel::app {

SlicedIncubation::SlicedIncubation(QObject* parent) : QObject(parent) {
    // A zero interval: the next slice follows as soon as the events that
    // came in during this one have been handled.
    slice_.setInterval(0);
    connect(&slice_, &QTimer::timeout, this, [this] {
        incubateFor(sliceMs);
        if (incubatingObjectCount() == 0) {
            slice_.stop();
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
