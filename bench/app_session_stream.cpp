// One long reply streamed through the real engine into the session's
// messages model, the way the app receives it: the scripted model server
// writes N one-character deltas as fast as the engine reads them (encoded
// before the send and written many to a chunk, since a model service does
// its own work on another machine), mirel-server turns them into
// notifications, the socket transport and the turn coordinator put them
// into the transcript store, and the session updates the reply's row.
//
// Reported:
//   deltas/s      N over the time from the send to the reply's end in the model
//   lateness      how late a 1 ms timer on the main thread fires while the
//                 reply streams (p50, p99, max): what the views would feel
//   row updates   how often the reply's row changed, the shortest gap
//                 between two changes and how many gaps were under a 60 Hz
//                 frame (16.7 ms); streamed text is coalesced to one update
//                 per frame, and a change of the line itself (its start, its
//                 end) is shown at once, so one or two short gaps are
//                 expected
//
// Usage: bench_app_session_stream [deltas=100000] [runs=3]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QElapsedTimer>

#include "AppBench.h"
#include "AppBenchFigures.h"
#include "AppHarness.h"

using namespace mirel;
using mirel::bench::percentile;
using mirel::testing::AppHarness;
using mirel::testing::ModelScript;

namespace {

// Streams one reply of `deltas` characters and records when its row changed.
mirel::bench::ReplyFigures runOnce(AppHarness& app, size_t deltas, std::vector<double>& updates) {
    app.model().enqueue(ModelScript().generated(deltas, [](size_t) { return std::string("x"); }).done());
    app::MessageListModel* model = app.session().conversation()->messagesModel();

    QElapsedTimer sinceSend;
    QString replyId;
    const auto rowChanged = QObject::connect(
        model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex&) {
            const ChatMessage& row = model->rows()[size_t(from.row())];
            if (row.role == ChatRole::assistant && row.id == replyId) {
                updates.push_back(double(sinceSend.nsecsElapsed()) / 1e6);
            }
        });
    const auto rowAdded =
        QObject::connect(model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int, int last) {
            const ChatMessage& row = model->rows()[size_t(last)];
            if (row.role == ChatRole::assistant) {
                replyId = row.id;
            }
        });
    auto f = mirel::bench::timeReply(
        app, QStringLiteral("stream please"), [&](const ChatMessage& reply) { return reply.id == replyId; },
        sinceSend);
    QObject::disconnect(rowChanged);
    QObject::disconnect(rowAdded);
    return f;
}

} // namespace

int main(int argc, char** argv) {
    const size_t deltas = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const auto qtApp = mirel::bench::guiApp(argc, argv);

    AppHarness::Options options;
    options.window = false; // the session and its model, without views
    AppHarness app(options);
    if (!mirel::bench::start(app)) {
        return 1;
    }
    std::printf("%zu deltas of one character each, mirel-server, session messages model\n", deltas);
    std::vector<double> rates, p99s;
    // The most row updates of a run that came within a frame of the one
    // before.
    size_t mostWithinFrame = 0;
    // A reply shorter than what was streamed did not measure the stream.
    bool whole = true;
    for (int run = 1; run <= runs; ++run) {
        // A fresh conversation each run, so every run streams into the same
        // kind of transcript.
        mirel::bench::freshConversation(app);
        std::vector<double> updates; // ms since the send, one per change of the reply's row
        const auto f = runOnce(app, deltas, updates);
        double minGap = 0;
        size_t withinFrame = 0;
        for (size_t i = 1; i < updates.size(); ++i) {
            const double gap = updates[i] - updates[i - 1];
            minGap = i == 1 ? gap : std::min(minGap, gap);
            withinFrame += gap < 1000.0 / 60 ? 1 : 0;
        }
        mostWithinFrame = std::max(mostWithinFrame, withinFrame);
        rates.push_back(double(deltas) / f.seconds);
        p99s.push_back(percentile(f.lateness, 0.99));
        whole = whole && f.text == deltas;
        std::printf("run %d  %.3f s  %.0f deltas/s  text %zu chars%s\n", run, f.seconds,
                    double(deltas) / f.seconds, f.text, f.text == deltas ? "" : "  (reply incomplete!)");
        std::printf(
            "       main-thread 1 ms timer lateness  p50 %.2f ms  p99 %.2f ms  max %.2f ms  (%zu ticks)\n",
            percentile(f.lateness, 0.5), percentile(f.lateness, 0.99), percentile(f.lateness, 1.0),
            f.lateness.size());
        std::printf(
            "       reply row updates %zu  (%.1f per second)  shortest gap %.2f ms  gaps under a frame %zu\n",
            updates.size(), double(updates.size()) / f.seconds, minGap, withinFrame);
    }
    // The whole path, engine and app joined, against what each half reaches
    // alone (bench_proc_turn_stream, bench_app_delta_ingest).
    const double rate = percentile(rates, 0.5);
    const double p99 = percentile(p99s, 0.5);
    std::printf("median %.0f deltas/s   target: at least 250000 deltas/s end to end   %s\n", rate,
                whole && rate >= 250000 ? "met" : "NOT MET");
    std::printf("median of the runs' lateness p99 %.2f ms (worst run %.2f ms)   target: under 8 ms   %s\n",
                p99, percentile(p99s, 1.0), whole && p99 < 8 ? "met" : "NOT MET");
    std::printf("row updates within a frame of the one before, most of a run: %zu   target: at most 2 (the "
                "line's start and end are shown at once; streamed text at most once per frame)   %s\n",
                mostWithinFrame, whole && mostWithinFrame <= 2 ? "met" : "NOT MET");
    std::printf("machine: %s\n", mirel::bench::machineLoad().c_str());
    return 0;
}
