#include "Views/ChangedArea.h"

#include <QQuickWindow>
#include <QSGRectangleNode>
#include <QSGRendererInterface>

namespace mirel::app {

ChangedArea::ChangedArea(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
}

void ChangedArea::markChanged() {
    changed_ = true;
    update();
}

QSGNode* ChangedArea::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    const bool software = window() && window()->rendererInterface() &&
                          window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    if (!software || width() <= 0 || height() <= 0) {
        delete old;
        changed_ = false;
        return nullptr;
    }
    auto* node = static_cast<QSGRectangleNode*>(old);
    if (!node) {
        node = window()->createRectangleNode();
        node->setColor(Qt::transparent);
    }
    if (node->rect() != boundingRect()) {
        node->setRect(boundingRect());
    } else if (changed_) {
        node->markDirty(QSGNode::DirtyMaterial);
    }
    changed_ = false;
    return node;
}

} // namespace mirel::app
