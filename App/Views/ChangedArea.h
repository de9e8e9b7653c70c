#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace mirel::app {

// A clear rectangle over an area whose many small parts change together,
// such as a list's rows after a search keystroke or a scroll step:
// markChanged() marks the whole area changed in the frame being built. Qt
// Quick's software renderer keeps the changed part of the window as a
// region of rectangles and tests every node of the window against it; the
// rows' dozens of small changed rectangles make each of those tests slow,
// while one changed rectangle over them, met first as the renderer walks
// the scene from front to back, takes them all in. It draws nothing (its
// colour is fully transparent) and takes no input, so the window shows and
// does what it would without it; under any other renderer it makes no node
// at all.
class ChangedArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit ChangedArea(QQuickItem* parent = nullptr);

    // Marks the whole area changed in the next frame.
    Q_INVOKABLE void markChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

private:
    bool changed_ = false;
};

} // namespace mirel::app
