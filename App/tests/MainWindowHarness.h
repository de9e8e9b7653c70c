#pragma once

// The real main window offscreen: a temporary HOME, the real session and
// layout controller (logging into memory), Main.qml loaded through the
// entry's own path; finders by objectName, mouse and key helpers, and
// screenshots into $MIREL_SCREENSHOT_DIR when that is set.
#include <sys/inotify.h>
#include <unistd.h>

#include <memory>

#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include "AppSession.h"
#include "EnvVar.h"
#include "LayoutController.h"
#include "Logging/InMemoryLogSink.h"
#include "MainWindow.h"
#include "TempDir.h"

namespace mirel::apptest {

class MainWindowHarness {
public:
    MainWindowHarness() {
        QCoreApplication::setOrganizationName(QStringLiteral("Mirel"));
        QCoreApplication::setApplicationName(QStringLiteral("Mirel"));
        QDir().mkpath(QFileInfo(layoutPath()).absolutePath());
    }
    ~MainWindowHarness() {
        // The views go before the objects they read.
        engine.reset();
        session.reset();
        layout.reset();
    }

    QString homePath() const { return QString::fromStdString(home.path().string()); }
    QString layoutPath() const { return homePath() + QStringLiteral("/layout.json"); }

    // Builds the layout controller (reading the layout file now), the session
    // and the window; false when the window did not come up.
    bool start() {
        layout = std::make_unique<app::LayoutController>(JsonFileLayoutStore(layoutPath(), log), log);
        session = std::make_unique<app::AppSession>(log);
        engine = std::make_unique<QQmlApplicationEngine>();
        window = app::loadMainWindow(*engine, *session, *layout);
        if (!window || !QTest::qWaitForWindowExposed(window)) {
            return false;
        }
        settle();
        return true;
    }

    // Lets bindings, deferred deletions and one frame run, so that
    // positioners have laid out what the last step changed.
    void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (window) {
            QSignalSpy frame(window, &QQuickWindow::frameSwapped);
            window->update();
            frame.wait(500);
        }
        QCoreApplication::processEvents();
    }

    static void collect(QObject* object, const QString& name, QList<QQuickItem*>& out) {
        auto* item = qobject_cast<QQuickItem*>(object);
        if (item && item->objectName() == name && item->isVisible()) {
            out.append(item);
        }
        const QList<QQuickItem*> children = item ? item->childItems() : QList<QQuickItem*>();
        for (QQuickItem* child : children) {
            collect(child, name, out);
        }
    }
    // The visible items named `name`, in tree order, popups included.
    QList<QQuickItem*> all(const QString& name) const {
        QList<QQuickItem*> out;
        collect(window->contentItem(), name, out);
        return out;
    }
    QQuickItem* one(const QString& name) const {
        const auto items = all(name);
        return items.isEmpty() ? nullptr : items.first();
    }

    QPoint centerOf(QQuickItem* item) const {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    void click(QQuickItem* item) {
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centerOf(item));
        settle();
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window, Qt::Key(key), modifiers);
        settle();
    }
    // Presses on `item`, moves by `dx` in steps and releases.
    void drag(QQuickItem* item, int dx) {
        const QPoint from = centerOf(item);
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
        const int steps = 8;
        for (int i = 1; i <= steps; ++i) {
            QTest::mouseMove(window, from + QPoint(dx * i / steps, 0));
        }
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, from + QPoint(dx, 0));
        settle();
    }

    // Saves the window's frame as <name>.png under $MIREL_SCREENSHOT_DIR.
    void screenshot(const QString& name) {
        const QByteArray dir = qgetenv("MIREL_SCREENSHOT_DIR");
        if (dir.isEmpty()) {
            return;
        }
        settle();
        QDir().mkpath(QString::fromLocal8Bit(dir));
        // grabWindow() renders on its own, after every pending layout.
        window->grabWindow().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    std::vector<LogEvent> events(const QString& module, const QString& event) const {
        std::vector<LogEvent> out;
        for (const LogEvent& e : log->events()) {
            if (e.module == module && e.event == event) {
                out.push_back(e);
            }
        }
        return out;
    }

    testing::TempHome home;
    testing::EnvVar noEngine{"MIREL_DISABLE_AUTOCONNECT", "1"};
    std::shared_ptr<InMemoryLogSink> log = std::make_shared<InMemoryLogSink>();
    std::unique_ptr<app::LayoutController> layout;
    std::unique_ptr<app::AppSession> session;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
};

// Counts the times a file is put in place (created, or replaced by a
// rename) in its folder from construction on.
class FileReplaceCounter {
public:
    explicit FileReplaceCounter(const QString& path)
        : name_(QFileInfo(path).fileName().toLocal8Bit()), fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        inotify_add_watch(fd_, QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                          IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~FileReplaceCounter() { ::close(fd_); }
    FileReplaceCounter(const FileReplaceCounter&) = delete;
    FileReplaceCounter& operator=(const FileReplaceCounter&) = delete;

    // Replacements seen so far (reads the pending events).
    int count() {
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->len > 0 && name_ == event->name) {
                    ++count_;
                }
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count_;
    }

private:
    QByteArray name_;
    int fd_;
    int count_ = 0;
};

} // namespace mirel::apptest
