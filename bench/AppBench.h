#pragma once

// The start-up every view benchmark shares: the offscreen platform unless
// the caller chose one, the Qt application, and the app harness started on
// its temporary home with the failure said on stderr.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include "AppBenchFigures.h"
#include "AppHarness.h"
#include "Layout/BotDraftValidator.h"
#include "Views/FrameTiming.h"

namespace mirel::bench {

// Offscreen unless QT_QPA_PLATFORM is set; then the Qt application, which
// draws a change as the app as shipped does (at once, without vsync).
inline std::unique_ptr<QGuiApplication> guiApp(int& argc, char** argv, bool shareGlContexts = false) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    app::drawChangesAtOnce();
    if (shareGlContexts) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }
    return std::make_unique<QGuiApplication>(argc, argv);
}

// Starts the harness; false, with the reason on stderr, when it did not.
inline bool start(testing::AppHarness& app) {
    if (app.start()) {
        return true;
    }
    std::fprintf(stderr, "the app did not start: %s\n", qPrintable(app.failure()));
    return false;
}

// `count` bots over 12 tags (a few with two, some with none), 8 workspaces
// and the default one, key dates spread over two months.
inline std::vector<app::DemoBot> manyBots(int count) {
    const QStringList palette = mirel::BotDraftValidator::allowedColorHexes();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<app::DemoBot> bots;
    bots.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        std::vector<QString> tags;
        if (i % 5 != 0) {
            tags.push_back(QStringLiteral("标签 %1").arg(i % 12));
        }
        if (i % 7 == 0) {
            tags.push_back(QStringLiteral("Research"));
        }
        const QString workspace = i % 9 == 0 ? QString() : QStringLiteral("workspace-%1").arg(i % 8);
        bots.emplace_back(QStringLiteral("b-%1").arg(i, 4, 10, QLatin1Char('0')),
                          QStringLiteral("Bot %1 %2").arg(i).arg(QLatin1Char(char('a' + i % 26))),
                          i % 11 == 0, mirel::app::MirelBotStatus::idle, QStringLiteral("备注 %1").arg(i),
                          std::move(tags), workspace, palette[i % palette.size()],
                          now.addSecs(-qint64(i) * 5400), now.addSecs(-qint64(i) * 3600 - 60));
    }
    return bots;
}

// Runs the event loop until the window has shown a new frame.
inline void waitForFrame(int& frames, int before) {
    const auto t0 = Clock::now();
    while (frames == before && Clock::now() - t0 < std::chrono::seconds(5)) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
}

// Starts a fresh conversation, so that every run of a benchmark streams
// into the same kind of transcript.
inline void freshConversation(testing::AppHarness& app) {
    app.session().composer()->setDraft(QStringLiteral("/clear"));
    app.session().composer()->sendDraft();
    app.settle();
}

// One streamed reply, timed from the send to the reply's end in the
// messages model.
struct ReplyFigures {
    double seconds = 0;
    size_t text = 0;
    std::vector<double> lateness; // ms, a 1 ms main-thread timer's
};

// Sends `prompt` and runs a plain event loop, as the app runs (the tests'
// waits sleep between their polls and would be measured instead), until the
// last reply is done and `isReply` accepts it. `sinceSend` is started right
// before the send, for callers that time the rows' changes too.
inline ReplyFigures timeReply(testing::AppHarness& app, const QString& prompt,
                              const std::function<bool(const ChatMessage&)>& isReply,
                              QElapsedTimer& sinceSend) {
    ReplyFigures f;
    app::MessageListModel* model = app.session().conversation()->messagesModel();
    Lateness lateness(f.lateness);
    QEventLoop loop;
    const auto ended = QObject::connect(model, &app::RowListModel::rowsReplaced, [&] {
        const ChatMessage* reply = app.lastReply();
        if (reply && reply->status == ChatMessageStatus::done && isReply(*reply)) {
            loop.quit();
        }
    });
    QTimer::singleShot(std::chrono::minutes(5), &loop, &QEventLoop::quit);
    sinceSend.start();
    app.send(prompt);
    lateness.start();
    loop.exec();
    lateness.stop();
    QObject::disconnect(ended);
    f.seconds = double(sinceSend.nsecsElapsed()) / 1e9;
    if (const ChatMessage* reply = app.lastReply()) {
        f.text = size_t(reply->text.size());
    }
    app.settle();
    return f;
}

// The longest time the main thread went without running its event loop,
// while it is watched: a timer that should fire every millisecond notes the
// widest gap between its firings.
class StallWatch {
public:
    StallWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            longest_ = std::max(longest_, ms(now - last_));
            last_ = now;
        });
    }
    void begin() {
        longest_ = 0;
        last_ = Clock::now();
        timer_.start();
    }
    // The longest stall since begin(), in ms, counting the time up to now.
    double end() {
        timer_.stop();
        return std::max(longest_, ms(Clock::now() - last_));
    }

private:
    QTimer timer_;
    Clock::time_point last_;
    double longest_ = 0;
};

} // namespace mirel::bench
