#pragma once

// What the QML views leave alive, for tests that make and drop views again
// and again (a window opened and closed) and check that nothing grows:
//
//   QmlLeftovers left;                  // before the QML engine is made
//   QVERIFY(app.start());
//   ... open and close once ...
//   const QmlLeftovers::Counts before = left.counts(app.qmlEngine());
//   ... open and close ten times ...
//   const QmlLeftovers::Counts after = left.counts(app.qmlEngine());
//
// The engine reports its heap only when it was made with the collector's
// statistics on, which the helper turns on (and reads, keeping them out of
// the test's output) for its life. counts() first collects the engine's
// garbage and deletes what waits for deletion, then gives
//   objects  the QObjects made on the main thread since this helper was
//            built that are still alive, but for threads (the items of
//            the views, the objects they declare or make, and whatever
//            else the app made), counted through Qt's object hooks;
//   heap     the values the collector found alive in the engine's heap
//            (JavaScript objects, arrays, closures, wrappers), as its
//            statistics report them; -1 when this Qt reports none.
// One helper at a time per process.

#include <QtGlobal>

class QQmlEngine;

namespace mirel::testing {

class QmlLeftovers {
public:
    struct Counts {
        int objects = 0;
        int heap = -1;
    };

    QmlLeftovers();
    ~QmlLeftovers();
    QmlLeftovers(const QmlLeftovers&) = delete;
    QmlLeftovers& operator=(const QmlLeftovers&) = delete;

    Counts counts(QQmlEngine& engine);

private:
    quintptr previousAdd_ = 0;
    quintptr previousRemove_ = 0;
};

} // namespace mirel::testing
