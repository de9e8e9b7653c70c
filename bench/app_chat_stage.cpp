// The chat stage of the real main window, offscreen, on a long transcript:
// 2,000 messages (a third of them with a fenced code block) shown at once,
// scrolled from the bottom to the top and back with the wheel, and then
// two replies of 20,000 deltas each (one a millisecond) streamed through
// the real engine at its end: one of paragraphs, and one of paragraphs,
// lists and fenced code blocks over and over, each growing as it streams.
//
// Reported:
//   first frame   from handing the transcript to the view to the first frame
//                 that shows its last message
//   frames        while scrolling and while streaming: the main thread's own
//                 CPU time per frame (offscreen, Qt Quick polishes, lays out
//                 and paints on the main thread, so this is the frame's cost,
//                 whatever else the machine runs) and the wall time between
//                 frames, p50 and p99
//   memory        resident size before the transcript, after it was shown
//                 and scrolled, and after the first stream
//
// Then a conversation of a 1 MiB word, from the user and from the bot, one
// of 1 MiB of lines, one of a fenced code block of 1 MiB of lines and one of
// a code block of a single 1 MiB line: the longest stall of the main thread
// until the reply is shown, while the wheel climbs up the reply and on to
// the user's message, and at the top.
//
// Targets (reported, not enforced): shown under 150 ms; p99 under 16 ms
// while streaming; growth under 100 MB for the 2,000 messages;
// no stall over 100 ms for any of the 1 MiB messages.
//
//   bench_app_chat_stage [messages=2000] [deltas=20000] [stream]
//
// With "stream" it shows the transcript and streams the replies only (no
// wheel, no 1 MiB messages): a short run to profile a stream with.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTimer>

#include "AppBench.h"
#include "AppBenchFigures.h"
#include "AppHarness.h"
#include "EngineTurns.h"

using namespace mirel;
using mirel::bench::Clock;
using mirel::bench::ms;
using mirel::bench::percentile;
using mirel::bench::runUntil;
using mirel::bench::threadCpuMs;
using mirel::testing::AppHarness;
using mirel::testing::ModelScript;

namespace {

double residentMb() {
    return double(mirel::testing::processMemory(getpid(), "VmRSS")) / (1024.0 * 1024.0);
}

// Alternating questions and answers; every third message carries a code
// block, answers have Markdown marks, lists and several paragraphs.
std::vector<ChatMessage> transcript(int count) {
    std::vector<ChatMessage> out;
    out.reserve(size_t(count));
    const int64_t t0 = 1'700'000'000'000;
    for (int i = 0; i < count; ++i) {
        const bool user = i % 2 == 0;
        QString text;
        if (user) {
            text =
                QStringLiteral("Question %1: how does the **%2** part handle a long input, and where is it "
                               "tested?")
                    .arg(i)
                    .arg(i % 7 == 0 ? QStringLiteral("composer") : QStringLiteral("stage"));
        } else {
            text = QStringLiteral("Answer %1. The part keeps its state in the *session* and draws it in a "
                                  "`ListView`, so only the rows on screen are built.\n\n"
                                  "- first, the model holds the rows\n- then the view asks for the visible "
                                  "ones\n- finally each row parses its text once\n\n"
                                  "A second paragraph explains the edge cases with ==marked== words and a "
                                  "[link](https://example.invalid/%1).")
                       .arg(i);
        }
        if (i % 3 == 0) {
            text += QStringLiteral("\n\n```cpp\n// step %1\nint compute(int value) {\n    int total = 0;\n"
                                   "    for (int i = 0; i < value; ++i) {\n        total += i * %1;\n"
                                   "    }\n    return total; // done\n}\n```\n")
                        .arg(i);
        }
        ChatMessage m(QStringLiteral("bench-%1").arg(i), user ? ChatRole::user : ChatRole::assistant,
                      user ? ChatMessageStatus::sent : ChatMessageStatus::done, text);
        if (!user) {
            m.startedAtMs = t0 + i * 1000;
            m.completedAtMs = t0 + i * 1000 + 800;
        }
        out.push_back(std::move(m));
    }
    return out;
}

// Per frame of one phase: the main thread's CPU time since the previous
// frame and the wall time between the two.
struct Frames {
    std::vector<double> cost;
    std::vector<double> interval;

    void print(const char* phase) const {
        std::printf("  %s: %zu frames\n", phase, cost.size());
        std::printf(
            "    CPU per frame   p50 %6.2f ms  p99 %6.2f ms  max %6.2f ms   target p99 under 16 ms   %s\n",
            percentile(cost, 0.5), percentile(cost, 0.99), percentile(cost, 1.0),
            mirel::bench::verdict(percentile(cost, 0.99) < 16).c_str());
        std::printf("    between frames  p50 %6.2f ms  p99 %6.2f ms  max %6.2f ms\n",
                    percentile(interval, 0.5), percentile(interval, 0.99), percentile(interval, 1.0));
    }
};

// Counts the window's frames and records them while a phase runs.
class FrameClock {
public:
    explicit FrameClock(QQuickWindow* window) {
        connection_ = QObject::connect(window, &QQuickWindow::frameSwapped, [this] {
            const auto now = Clock::now();
            const double cpu = threadCpuMs();
            if (recording_ && frames_ > 0) {
                current_.cost.push_back(cpu - lastCpu_);
                current_.interval.push_back(ms(now - last_));
            }
            ++frames_;
            last_ = now;
            lastCpu_ = cpu;
        });
    }
    ~FrameClock() { QObject::disconnect(connection_); }
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;

    void begin() {
        current_ = {};
        frames_ = 0;
        recording_ = true;
    }
    Frames end() {
        recording_ = false;
        return current_;
    }
    int frames() const { return frames_; }

private:
    QMetaObject::Connection connection_;
    bool recording_ = false;
    int frames_ = 0;
    Clock::time_point last_;
    double lastCpu_ = 0;
    Frames current_;
};

QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root) {
        return nullptr;
    }
    if (root->objectName() == name && root->isVisible()) {
        return root;
    }
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* hit = findItem(child, name)) {
            return hit;
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    const size_t deltas = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 20000;
    const bool streamOnly = argc > 3 && std::string_view(argv[3]) == "stream";
    const auto qtApp = mirel::bench::guiApp(argc, argv);

    AppHarness app; // the window and mirel-server on the scripted model
    if (!mirel::bench::start(app)) {
        return 1;
    }
    QQuickWindow* window = app.window();
    auto& conversation = *app.session().conversation();
    FrameClock clock(window);
    std::vector<ChatMessage> rows = transcript(count);
    const QString lastName = QStringLiteral("chat.message.") + rows.back().id;
    app.ui().settle();
    const double rssBefore = residentMb();

    // --- Shown: the transcript handed over, to the frame with its last message ---
    // The store holds it too, so that the turn below streams after it.
    conversation.transcriptStore().replaceMessages(rows);
    bool lastShown = false;
    Clock::time_point shownAt;
    const auto watch = QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
        if (!lastShown && findItem(window->contentItem(), lastName)) {
            lastShown = true;
            shownAt = Clock::now();
        }
    });
    const auto t0 = Clock::now();
    conversation.messagesModel()->setRows(rows);
    const double handedMs = ms(Clock::now() - t0);
    window->update();
    if (!runUntil([&] { return lastShown; }, std::chrono::seconds(30))) {
        std::fprintf(stderr, "the transcript's last message never showed\n");
        return 1;
    }
    QObject::disconnect(watch);
    const double firstFrameMs = ms(shownAt - t0);
    app.ui().settle();
    const double rssShown = residentMb();
    QQuickItem* list = app.ui().find(QStringLiteral("chat.transcript"));
    if (!list) {
        std::fprintf(stderr, "no transcript view\n");
        return 1;
    }

    // --- Scrolled: by the wheel to the top and back down ---
    const QPointF at(list->width() / 2, list->height() / 2);
    const QPointF scene = list->mapToScene(at);
    auto turn = [&](int notches) {
        QWheelEvent event(scene, window->mapToGlobal(scene), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // Stamped as a real wheel's events are: the view reads their speed.
        static QElapsedTimer stamps;
        if (!stamps.isValid()) {
            stamps.start();
        }
        event.setTimestamp(quint64(stamps.elapsed()) + 1000);
        QCoreApplication::sendEvent(window, &event);
    };
    // One wheel turn per frame, up until the top of the whole transcript,
    // then as many down. The time bound only keeps a view that never gets
    // there from running for ever; it is reported when it ends the climb.
    const auto climbLimit = std::chrono::minutes(5);
    auto oneFrame = [&] {
        runUntil([&, f = clock.frames()] { return clock.frames() > f; }, std::chrono::milliseconds(100));
    };
    auto atTop = [&] { return list->property("atYBeginning").toBool(); };
    clock.begin();
    const auto s0 = Clock::now();
    int notches = 0;
    while (!streamOnly && !atTop() && Clock::now() - s0 < climbLimit) {
        turn(10);
        ++notches;
        oneFrame();
    }
    const bool reachedTop = atTop();
    // The message at the top of the view once the wheel stopped.
    int topRow = -1;
    QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, topRow), Q_ARG(qreal, list->width() / 2),
                              Q_ARG(qreal, list->property("contentY").toDouble() + 30));
    const double upSeconds = ms(Clock::now() - s0) / 1000.0;
    for (int i = 0; i < notches && list->property("distanceFromBottom").toDouble() > 1; ++i) {
        turn(-10);
        oneFrame();
    }
    const Frames scrolled = clock.end();
    app.ui().settle();
    const double rssScrolled = residentMb();

    // --- Streamed: replies of `deltas` deltas each at the end ---
    // At a fast model's pace: a delta every millisecond. Each reply is sent
    // for anew and streams until it is done.
    struct Stream {
        bool ended = false;
        bool done = false;
        long long characters = 0;
        double seconds = 0;
        Frames frames;
    };
    QString lastReplyID;
    auto stream = [&](ModelScript script, const QString& prompt) {
        app.model().enqueue(std::move(script.pace(std::chrono::milliseconds(1)).done()));
        Stream out;
        clock.begin();
        const auto r0 = Clock::now();
        app.send(prompt);
        out.ended = runUntil(
            [&] {
                const ChatMessage* last = app.lastReply();
                return last && !last->id.startsWith(QStringLiteral("bench-")) && last->id != lastReplyID &&
                       last->status != ChatMessageStatus::streaming && !conversation.isStreaming();
            },
            std::chrono::minutes(5));
        out.frames = clock.end();
        out.seconds = ms(Clock::now() - r0) / 1000.0;
        app.ui().settle();
        if (const ChatMessage* last = app.lastReply()) {
            out.done = out.ended && last->status == ChatMessageStatus::done;
            out.characters = static_cast<long long>(last->text.size());
            lastReplyID = last->id;
        }
        return out;
    };
    // Paragraphs of words, some of them bold.
    ModelScript prose;
    for (size_t i = 0; i < deltas; ++i) {
        prose.delta(i % 97 == 96 ? "\n\n" : i % 13 == 0 ? "**word** " : "word ");
    }
    const Stream streamed = stream(std::move(prose), QStringLiteral("stream a long answer"));
    const double rssStreamed = residentMb();
    // What a long answer is made of as often: over and over, a paragraph, a
    // list of twenty items and a fenced code block of some twenty lines,
    // each growing at the end of the reply as it streams.
    ModelScript mixed;
    for (size_t i = 0; i < deltas; ++i) {
        const size_t k = i % 600;
        mixed.delta(k < 150    ? (k % 13 == 0 ? "**word** " : "word ")
                    : k < 300  ? (k % 8 == 0 ? "\n- item " : "word ")
                    : k == 300 ? "\n\n```cpp\n"
                    : k < 450  ? (k % 8 == 0 ? ";\n    int value = " : "compute(x) + ")
                    : k == 450 ? "0;\n```\n\n"
                               : (k == 525   ? "\n\n"
                                  : k == 599 ? "\n\n"
                                             : "word "));
    }
    const Stream streamedMixed = stream(std::move(mixed), QStringLiteral("stream a long answer with code"));

    std::printf("chat stage, offscreen, %d messages (a third with code), then %zu deltas\n", count, deltas);
    std::printf(
        "  shown: first frame with the last message after %.1f ms (model set in %.1f ms)   target: under "
        "150 ms\n",
        firstFrameMs, handedMs);
    if (streamOnly) {
        std::printf("  not scrolled (streaming only)\n");
    } else {
        std::printf(
            "  scrolled %s (message %d at the top) by %d wheel turns of 10 notches in %.1f s, and back\n",
            reachedTop ? "to the top" : "NOT to the top (stopped at the time limit)", topRow, notches,
            upSeconds);
        scrolled.print("scrolling");
    }
    auto printStream = [](const char* what, const Stream& run) {
        std::printf("  streamed %s: %s, %lld characters in %.1f s\n", what,
                    !run.ended ? "did NOT end"
                    : run.done ? "done"
                               : "ended but not done",
                    run.characters, run.seconds);
        run.frames.print("streaming");
    };
    printStream("paragraphs", streamed);
    printStream("paragraphs, lists and code blocks", streamedMixed);
    std::printf("  resident memory: %.1f MB before, %.1f MB shown (+%.1f), %.1f MB scrolled (+%.1f), %.1f MB "
                "after the first stream (+%.1f)   target: growth under 100 MB\n",
                rssBefore, rssShown, rssShown - rssBefore, rssScrolled, rssScrolled - rssBefore, rssStreamed,
                rssStreamed - rssBefore);

    const bool ended = streamed.ended && streamedMixed.ended;
    if (streamOnly) {
        return ended ? 0 : 1;
    }

    // --- A word of 1 MiB, and 1 MB of lines and paragraphs, in a user
    // message and in a reply, handed to the view as a restored conversation
    // would be: the longest stall of the main thread until both are shown ---
    QString lines;
    for (int i = 0; lines.size() < 1024 * 1024; ++i) {
        lines += QStringLiteral("Line %1 of a long pasted text, with words enough to wrap once.\n").arg(i);
        if (i % 9 == 8) {
            lines += QLatin1Char('\n');
        }
    }
    // A fenced block of 1 MiB of code lines, and one of a single 1 MiB line.
    QString code = QStringLiteral("Here is the file:\n\n```cpp\n");
    for (int i = 0; code.size() < 1024 * 1024; ++i) {
        code += QStringLiteral("    int value%1 = compute(\"step\", %1); // keep %1\n").arg(i);
    }
    code += QStringLiteral("```\n\nThat is all.");
    const QString codeLine =
        QStringLiteral("```json\n") + QString(1024 * 1024, QLatin1Char('x')) + QStringLiteral("\n```");
    const struct {
        const char* name;
        QString text;
    } hugeCases[] = {{"a 1 MiB word", QString(1024 * 1024, QLatin1Char('w'))},
                     {"1 MiB of lines", lines},
                     {"a 1 MiB code block", code},
                     {"a code block of one 1 MiB line", codeLine}};
    bool hugeAllShown = true;
    int hugeRound = 0;
    // Each is another conversation: the stage, told of the switch as it is
    // when the user picks another bot, follows its bottom from the start.
    // Rows handed over without it stay wherever the wheel left the view.
    QQuickItem* stage = app.ui().find(QStringLiteral("panel.chat.stage"));
    QObject* follow = stage ? stage->property("scrollState").value<QObject*>() : nullptr;
    if (!follow) {
        std::fprintf(stderr, "no chat stage\n");
        return 1;
    }
    for (const auto& hc : hugeCases) {
        const QString user = QStringLiteral("huge-u%1").arg(hugeRound);
        const QString reply = QStringLiteral("huge-a%1").arg(hugeRound);
        ++hugeRound;
        std::vector<ChatMessage> huge{
            ChatMessage(user, ChatRole::user, ChatMessageStatus::done, hc.text),
            ChatMessage(reply, ChatRole::assistant, ChatMessageStatus::done, hc.text)};
        mirel::bench::StallWatch stalls;
        stalls.begin();
        const auto h0 = Clock::now();
        QMetaObject::invokeMethod(follow, "switchConversation");
        stage->setProperty("scrollNonce", stage->property("scrollNonce").toInt() + 1);
        conversation.messagesModel()->setRows(huge);
        window->update();
        // The reply, at the bottom, shows first; the user's message above
        // it comes into view as the wheel climbs.
        const bool hugeShown =
            runUntil([&] { return findItem(window->contentItem(), QStringLiteral("chat.message.") + reply); },
                     std::chrono::minutes(1));
        const double hugeShownMs = ms(Clock::now() - h0);
        app.ui().settle();
        // A 1 MiB message is hundreds of thousands of points tall, and the
        // transcript, as every flickable view, scrolls at most 2,500 points
        // a second however fast the wheel turns: climbing one by the wheel
        // takes minutes. So the wheel climbs 200 turns up the reply, the
        // scroll bar takes the view to two screens below the reply's start,
        // the wheel climbs on until the user's message is in sight, and the
        // scroll bar takes the view to the top, where the user's message
        // starts.
        auto inSight = [&](const QString& id) {
            QQuickItem* item = findItem(window->contentItem(), QStringLiteral("chat.message.") + id);
            if (!item) {
                return false;
            }
            const QRectF at = item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
            return at.bottom() > 0 && at.top() < list->height();
        };
        for (int i = 0; i < 200; ++i) {
            turn(10);
            oneFrame();
        }
        app.ui().settle();
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 1), Q_ARG(int, 0 /* Beginning */));
        list->setProperty("contentY", list->property("contentY").toDouble() + 2 * list->height());
        app.ui().settle();
        const bool startedBelow = !inSight(user);
        int climbTurns = 0;
        while (climbTurns < 400 && !inSight(user)) {
            turn(10);
            ++climbTurns;
            oneFrame();
        }
        const bool userShown = startedBelow && inSight(user);
        app.ui().settle();
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        app.ui().settle();
        // The rows laid out there moved the top: the bar is held at it.
        list->setProperty("contentY",
                          list->property("originY").toDouble() - list->property("topMargin").toDouble());
        app.ui().settle();
        const bool topShown = atTop() && inSight(user);
        app.ui().settle();
        const double hugeStall = stalls.end();
        hugeAllShown = hugeAllShown && hugeShown && userShown && topShown;
        std::printf(
            "  %s in a user message and a reply: the reply %s after %.1f ms; the wheel climbed to the "
            "user's message %s (%d turns); at the top %s; longest main-thread stall %.1f ms   target: "
            "under 100 ms %s\n",
            hc.name, hugeShown ? "shown" : "NOT shown", hugeShownMs, userShown ? "shown" : "NOT shown",
            climbTurns, topShown ? "the user's message shown" : "NOT the user's message", hugeStall,
            mirel::bench::verdict(hugeStall < 100).c_str());
    }
    return ended && reachedTop && hugeAllShown ? 0 : 1;
}
