#pragma once

// Whether the user, not the page, has just acted on a web view: a mouse
// click or an Enter, Return or Space key that reached the view's window from
// the platform. A page's own script can fake a click inside the page (a
// link's click(), a dispatched event) but no input event of the window, so
// a link the preview would hand to the browser is only offered when one of
// these came first.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace mirel::app {

class HtmlPreviewUserGesture : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* item READ item WRITE setItem NOTIFY itemChanged)
public:
    // How long after the input a navigation still counts as its result.
    static constexpr qint64 kGestureMs = 1500;

    explicit HtmlPreviewUserGesture(QObject* parent = nullptr);
    ~HtmlPreviewUserGesture() override;

    QQuickItem* item() const { return item_; }
    void setItem(QQuickItem* item);

    // True once per user input on the item within kGestureMs of it: the
    // input is used up, so one click offers at most one link.
    Q_INVOKABLE bool consume();

Q_SIGNALS:
    void itemChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow(QQuickWindow* window);
    bool inside(const QPointF& scenePoint) const;

    QPointer<QQuickItem> item_;
    QPointer<QQuickWindow> window_;
    QElapsedTimer lastInput_;
};

} // namespace mirel::app
