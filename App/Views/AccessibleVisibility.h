#pragma once

#include <QAccessible>
#include <QObject>
#include <QPointer>
#include <QSet>

class QQuickItem;
class QQuickWindow;

namespace mirel::app {

// Keeps items that are not visible out of the window's accessibility tree.
// Qt Quick hands assistive technology every item with an accessible role,
// hidden or not (only marked invisible), so a screen reader meets controls
// nobody can see. This marks each such item ignored while it is hidden and
// lets it back when it shows; an item its view ignores on purpose stays
// ignored. It follows the tree as items come and go, so no walk of the
// whole tree runs after the first; a parent whose children change is looked
// at once per turn of the event loop, however many children it gained, so
// making n items costs in proportion to n.
class AccessibleVisibility : public QObject, private QAccessible::ActivationObserver {
    Q_OBJECT
public:
    ~AccessibleVisibility() override;

    // Starts following `window`'s items; the follower lives as long as the window.
    static AccessibleVisibility* install(QQuickWindow* window);

private:
    explicit AccessibleVisibility(QQuickWindow* window);
    void follow(QQuickItem* item);
    void apply(QQuickItem* item);
    // Follows the children `parents` gained since they were last looked at.
    void followNewChildren();
    // Controls give themselves an attached object once a screen reader
    // turns accessibility on: each followed item is looked at again then.
    void accessibilityActiveChanged(bool active) override;

    QSet<QQuickItem*> followed_;
    // Items this follower marked ignored (hidden), as opposed to those their
    // views ignore on purpose.
    QSet<QQuickItem*> hiddenByUs_;
    // Followed items whose children changed since the last look; a look is
    // due while it is not empty.
    QSet<QQuickItem*> childrenChanged_;
};

} // namespace mirel::app
