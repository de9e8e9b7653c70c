#pragma once

// The search-keystroke figures of the list benchmarks (the sidebar, the
// all-bots popover): the keystrokes that changed the list's rows against
// the target (most keys of a search keep the rows, and would hide the slow
// ones in a p95 over all of them), beside all keystrokes and the ones that
// kept the rows, and, when the target is missed, where the time went.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QtTest>

#include "AppBenchFigures.h"
#include "Models/RowListModel.h"

namespace mirel::bench {

struct Keystroke {
    double wall = 0;      // ms, key to the frame that shows its rows
    double cpu = 0;       // ms, the main thread's
    bool changed = false; // the list's rows changed
    // Of a keystroke that changed the rows, the main thread's CPU (ms) in
    // each step: the key handled and the rows built and compared, up to
    // the list's first notice; the notices (the view's model following
    // them); the view laid out after the last notice, up to the next
    // frame's synchronisation; that frame synchronised and drawn.
    double build = 0, notices = 0, layout = 0, draw = 0;
    int at = 0;        // the keystroke's place in the run, from 0
    int rowsDelta = 0; // rows after it less rows before it
    int made = 0;      // row items the list made for it
};

// A `targetP95` of 0 reports a pass that is shown for comparison only.
inline void reportKeystrokes(const char* what, const std::vector<Keystroke>& keys, double targetP95) {
    std::vector<double> wall, cpu, changedWall, changedCpu, keptWall, keptCpu;
    for (const Keystroke& k : keys) {
        wall.push_back(k.wall);
        cpu.push_back(k.cpu);
        (k.changed ? changedWall : keptWall).push_back(k.wall);
        (k.changed ? changedCpu : keptCpu).push_back(k.cpu);
    }
    reportWallAndCpu(what, wall, cpu, "none over all keystrokes (judged on the ones that change the rows)");
    auto line = [](const char* kind, const std::vector<double>& w, const std::vector<double>& c) {
        if (w.empty()) {
            return;
        }
        std::printf("    %zu keystrokes that %s: wall median %.2f ms  p95 %.2f ms;  CPU median %.2f ms  p95 "
                    "%.2f ms\n",
                    w.size(), kind, percentile(w, 0.5), percentile(w, 0.95), percentile(c, 0.5),
                    percentile(c, 0.95));
    };
    line("changed the rows", changedWall, changedCpu);
    const double changedP95 = changedWall.empty() ? 0 : percentile(changedWall, 0.95);
    if (targetP95 > 0) {
        std::printf(
            "    the keystrokes that changed the rows: wall p95 %.2f ms   target: p95 under %.0f ms   %s\n",
            changedP95, targetP95,
            changedWall.empty()
                ? ("NOT MEASURED (no keystroke changed the rows; " + machineLoad() + ")").c_str()
                : verdict(changedP95 < targetP95).c_str());
    } else {
        std::printf("    (for comparison only: no target; %s)\n", machineLoad().c_str());
    }
    std::vector<double> build, notices, layout, draw;
    for (const Keystroke& k : keys) {
        if (k.changed) {
            build.push_back(k.build);
            notices.push_back(k.notices);
            layout.push_back(k.layout);
            draw.push_back(k.draw);
        }
    }
    if (!build.empty()) {
        std::printf(
            "      their CPU by step, median / p95: the key and the rows built %.2f / %.2f ms; the list's "
            "notices %.2f / %.2f ms;\n      the view laid out %.2f / %.2f ms; the frame drawn %.2f / "
            "%.2f ms\n",
            percentile(build, 0.5), percentile(build, 0.95), percentile(notices, 0.5),
            percentile(notices, 0.95), percentile(layout, 0.5), percentile(layout, 0.95),
            percentile(draw, 0.5), percentile(draw, 0.95));
    }
    if (targetP95 > 0 && !build.empty()) {
        // The few that decide the p95, with their steps: a list's first
        // change makes the items its pool then reuses, and a step whose
        // layout stands far over the others' while it makes no item is
        // most likely where the script engine collected its garbage (run
        // with QV4_MM_STATS=1 QT_LOGGING_RULES="qt.qml.gc.*=true" to see
        // its runs).
        std::vector<const Keystroke*> slow;
        for (const Keystroke& k : keys) {
            if (k.changed) {
                slow.push_back(&k);
            }
        }
        std::sort(slow.begin(), slow.end(),
                  [](const Keystroke* a, const Keystroke* b) { return a->wall > b->wall; });
        slow.resize(std::min<size_t>(slow.size(), 4));
        std::printf("      the slowest of them (keystroke: rows put in or taken out; wall; CPU by step as "
                    "above; items made):\n");
        for (const Keystroke* k : slow) {
            std::printf("        #%d: %+d rows; %.2f ms; %.2f / %.2f / %.2f / %.2f ms; %d made\n", k->at,
                        k->rowsDelta, k->wall, k->build, k->notices, k->layout, k->draw, k->made);
        }
    }
    line("kept the rows", keptWall, keptCpu);
    if (targetP95 <= 0 || changedWall.empty() || changedP95 < targetP95) {
        return;
    }
    const std::string load = machineLoad();
    const double changedCpuP95 = changedCpu.empty() ? 0 : percentile(changedCpu, 0.95);
    std::printf(
        "    target not met here: the slowest keystrokes are the ones that change the rows; their\n"
        "    main-thread work (the rows rebuilt, the list's changes applied, the items of the bots\n"
        "    that come into view bound and drawn by Qt Quick's software renderer: offscreen, no GPU)\n"
        "    takes CPU p95 %.2f ms%s; the rest of the wall time is the render loop's update timer\n"
        "    and, at %s, waiting for a CPU.\n",
        changedCpuP95, changedCpuP95 >= targetP95 ? ", over the target by itself" : "", load.c_str());
}

// Types "bot 1" into the focused search field and takes it back again,
// `keystrokes` keys in all, each key narrowing or widening `list`'s rows
// (its model a RowListModel); times each key to the frame that shows its
// rows and reports the figures under `label`, with how the list told its
// changes and how many row items each key made. `frames` counts the
// window's frames.
inline void timeSearchKeystrokes(QQuickWindow* window, QQuickItem* list, const int& frames, int keystrokes,
                                 const char* label, double targetP95) {
    auto* model = list->property("model").value<app::RowListModel*>();
    if (!model) {
        std::fprintf(stderr, "the list has no row model\n");
        return;
    }
    int resets = 0, removed = 0, inserted = 0, moves = 0;
    int changedAt = -1; // the frame count when the rows last changed
    // The main thread's CPU time at each step of a keystroke (see
    // Keystroke), -1 until the step is reached.
    double firstNotice = -1, lastNotice = -1, frameStart = -1, frameEnd = -1;
    auto noticeBegins = [&] {
        if (firstNotice < 0) {
            firstNotice = threadCpuMs();
        }
    };
    auto noticeEnds = [&] { lastNotice = threadCpuMs(); };
    std::vector<QMetaObject::Connection> watch{
        QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, noticeBegins),
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, noticeBegins),
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, noticeBegins),
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeMoved, noticeBegins),
        QObject::connect(model, &QAbstractItemModel::dataChanged, noticeBegins),
        QObject::connect(model, &QAbstractItemModel::modelReset, noticeEnds),
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, noticeEnds),
        QObject::connect(model, &QAbstractItemModel::rowsInserted, noticeEnds),
        QObject::connect(model, &QAbstractItemModel::rowsMoved, noticeEnds),
        QObject::connect(model, &QAbstractItemModel::dataChanged, noticeEnds),
        // The first frame after the last notice.
        QObject::connect(window, &QQuickWindow::beforeSynchronizing,
                         [&] {
                             if (lastNotice >= 0 && frameStart < 0) {
                                 frameStart = threadCpuMs();
                             }
                         }),
        QObject::connect(window, &QQuickWindow::frameSwapped,
                         [&] {
                             if (frameStart >= 0 && frameEnd < 0) {
                                 frameEnd = threadCpuMs();
                             }
                         }),
        QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; }),
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; }),
        QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; }),
        QObject::connect(model, &QAbstractItemModel::rowsMoved, [&] { ++moves; }),
        QObject::connect(model, &app::RowListModel::rowsReplaced, [&] { changedAt = frames; }),
    };
    // Sleeps between events as the app does, so that the main thread's CPU
    // time is its own work.
    auto waitForFrame = [&](int before) {
        runUntil([&] { return frames != before; }, std::chrono::seconds(5));
    };
    // The row items the list holds: a kept item is the same object before
    // and after a keystroke, a new one was made for it.
    auto rowItems = [&] {
        QSet<QQuickItem*> items;
        if (auto* content = list->property("contentItem").value<QQuickItem*>()) {
            for (QQuickItem* item : content->childItems()) {
                items.insert(item);
            }
        }
        return items;
    };
    const QString word = QStringLiteral("bot 1");
    std::vector<double> made;
    std::vector<Keystroke> keys;
    for (int i = 0; i < keystrokes; ++i) {
        const int phase = i % (2 * int(word.size()));
        const QSet<QQuickItem*> itemsBefore = rowItems();
        const int changesBefore = resets + removed + inserted + moves;
        const int rowsBefore = model->rowCount();
        const int before = frames;
        firstNotice = lastNotice = frameStart = frameEnd = -1;
        const double c0 = threadCpuMs();
        const auto t0 = Clock::now();
        if (phase < word.size()) {
            QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, word.mid(phase, 1), Qt::NoModifier);
        } else {
            QTest::keyClick(window, Qt::Key_Backspace);
        }
        // The frame that shows the typed text; when the rows changed only
        // after it was drawn, the frame after that.
        waitForFrame(before);
        const int afterKey = frames;
        QCoreApplication::sendPostedEvents();
        if (changedAt >= afterKey) {
            waitForFrame(afterKey);
        }
        Keystroke key{ms(Clock::now() - t0), threadCpuMs() - c0,
                      resets + removed + inserted + moves != changesBefore};
        if (key.changed && frameEnd >= 0) {
            key.build = firstNotice - c0;
            key.notices = lastNotice - firstNotice;
            key.layout = frameStart - lastNotice;
            key.draw = frameEnd - frameStart;
        }
        key.at = i;
        key.rowsDelta = model->rowCount() - rowsBefore;
        key.made = int((rowItems() - itemsBefore).size());
        keys.push_back(key);
        made.push_back(double(key.made));
    }
    for (const auto& c : watch) {
        QObject::disconnect(c);
    }
    reportKeystrokes(label, keys, targetP95);
    std::printf("    the list's changes over %d keystrokes: %d removed ranges, %d inserted ranges, %d moves, "
                "%d resets\n",
                keystrokes, removed, inserted, moves, resets);
    std::printf("    row items made per keystroke: median %.0f, max %.0f (the list's items: %d)\n",
                percentile(made, 0.5), percentile(made, 1.0), int(rowItems().size()));
}

// The search keystrokes twice: first with the list told as a reset at every
// change of its rows (as it was before it reported ranges), for comparison
// in the same run, then as ranges, the list's own setting. With
// MIREL_BENCH_KEYS_RANGED_ONLY set, the ranged pass alone (to count its
// instructions under a profiler that collects timeSearchKeystrokes()).
inline void compareSearchKeystrokes(QQuickWindow* window, QQuickItem* list, const int& frames,
                                    int keystrokes) {
    QObject* model = list->property("model").value<QObject*>();
    if (qEnvironmentVariableIsEmpty("MIREL_BENCH_KEYS_RANGED_ONLY")) {
        model->setProperty("rangedChanges", false);
        timeSearchKeystrokes(
            window, list, frames, keystrokes,
            "a search keystroke to the frame, the list reset at each change (for comparison)", 0);
    }
    model->setProperty("rangedChanges", true);
    timeSearchKeystrokes(window, list, frames, keystrokes, "a search keystroke to the frame (tag grouping)",
                         8);
}

} // namespace mirel::bench
