#include "QmlLeftovers.h"

#include <mutex>
#include <unordered_set>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QThread>

// Qt's object hooks (the table that debugging tools fill in): the callbacks
// at these places run as each QObject is made and as it goes.
extern Q_DECL_IMPORT quintptr qtHookData[];

namespace mirel::testing {

namespace {

constexpr int kAddObjectHook = 3;
constexpr int kRemoveObjectHook = 4;
using ObjectHook = void (*)(QObject*);

std::mutex liveLock;
std::unordered_set<QObject*>* live = nullptr;
QThread* mainThread = nullptr;
ObjectHook chainedAdd = nullptr;
ObjectHook chainedRemove = nullptr;

void objectMade(QObject* object) {
    if (QThread::currentThread() == mainThread) {
        const std::lock_guard lock(liveLock);
        if (live) {
            live->insert(object);
        }
    }
    if (chainedAdd) {
        chainedAdd(object);
    }
}

void objectGone(QObject* object) {
    {
        const std::lock_guard lock(liveLock);
        if (live) {
            live->erase(object);
        }
    }
    if (chainedRemove) {
        chainedRemove(object);
    }
}

// The collector's statistics: each run ends with a line "N objects marked".
QtMessageHandler previousHandler = nullptr;
int lastMarked = -1;

void readStatistics(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    static const QRegularExpression marked(QStringLiteral("^\\s*(\\d+) objects marked"));
    if (context.category && qstrcmp(context.category, "qt.qml.gc.allocatorStats") == 0) {
        const QRegularExpressionMatch match = marked.match(message);
        if (match.hasMatch()) {
            lastMarked = match.captured(1).toInt();
        }
        return;
    }
    if (previousHandler) {
        previousHandler(type, context, message);
    }
}

} // namespace

QmlLeftovers::QmlLeftovers() {
    QLoggingCategory::setFilterRules(QStringLiteral("qt.qml.gc.allocatorStats.debug=true"));
    previousHandler = qInstallMessageHandler(readStatistics);
    const std::lock_guard lock(liveLock);
    live = new std::unordered_set<QObject*>;
    mainThread = QCoreApplication::instance()->thread();
    previousAdd_ = qtHookData[kAddObjectHook];
    previousRemove_ = qtHookData[kRemoveObjectHook];
    chainedAdd = reinterpret_cast<ObjectHook>(previousAdd_);
    chainedRemove = reinterpret_cast<ObjectHook>(previousRemove_);
    qtHookData[kAddObjectHook] = reinterpret_cast<quintptr>(&objectMade);
    qtHookData[kRemoveObjectHook] = reinterpret_cast<quintptr>(&objectGone);
}

QmlLeftovers::~QmlLeftovers() {
    {
        const std::lock_guard lock(liveLock);
        qtHookData[kAddObjectHook] = previousAdd_;
        qtHookData[kRemoveObjectHook] = previousRemove_;
        delete live;
        live = nullptr;
    }
    qInstallMessageHandler(previousHandler);
    QLoggingCategory::setFilterRules(QString());
}

QmlLeftovers::Counts QmlLeftovers::counts(QQmlEngine& engine) {
    Counts out;
    // Twice round: what the first collection frees may hold the last
    // references to more.
    for (int round = 0; round < 2; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        engine.collectGarbage();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    lastMarked = -1;
    engine.collectGarbage();
    out.heap = lastMarked;
    // Threads of the pools come and go by their own clock.
    const std::lock_guard lock(liveLock);
    for (QObject* object : *live) {
        if (!object->inherits("QThread")) {
            ++out.objects;
        }
    }
    return out;
}

} // namespace mirel::testing
