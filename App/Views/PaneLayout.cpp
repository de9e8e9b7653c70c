#include "Views/PaneLayout.h"

#include "Views/LayoutController.h"

namespace mirel::app {

PaneLayout::PaneLayout(LayoutController& layout, std::shared_ptr<LogSink> logger)
    : QObject(&layout), layout_(layout), chromeLog_(std::move(logger), QStringLiteral("layout.chrome")) {
    connect(&layout_, &LayoutController::stateChanged, this, &PaneLayout::stateChanged);
}

const SplitLayoutState& PaneLayout::state() const {
    return layout_.state();
}

void PaneLayout::setLeftCollapsed(bool value) {
    SplitLayoutState next = state();
    next.leftCollapsed = value;
    layout_.setState(next);
}

void PaneLayout::setRightCollapsed(bool value) {
    SplitLayoutState next = state();
    next.rightCollapsed = value;
    layout_.setState(next);
}

void PaneLayout::toggleLeft() {
    setLeftCollapsed(!leftCollapsed());
    layout_.persist();
    logPaneToggled(chromeLog_, QStringLiteral("left"), leftCollapsed());
}

void PaneLayout::toggleRight() {
    setRightCollapsed(!rightCollapsed());
    layout_.persist();
    logPaneToggled(chromeLog_, QStringLiteral("right"), rightCollapsed());
}

void PaneLayout::setLeftWidth(double width, double containerWidth) {
    SplitLayoutState next = state();
    next.dragLeft(width, containerWidth);
    layout_.setState(next);
}

void PaneLayout::setRightWidth(double width, double containerWidth) {
    SplitLayoutState next = state();
    next.dragRight(width, containerWidth);
    layout_.setState(next);
}

void PaneLayout::commitWidths() {
    layout_.persist();
}

void PaneLayout::fit(double containerWidth) {
    // Also false for a width that is not a number.
    if (!(containerWidth > 0)) {
        return;
    }
    SplitLayoutState next = state();
    next.fit(containerWidth);
    // It runs on every change of the window's width: only a fit that really
    // changed the layout notifies and writes.
    if (next == state()) {
        return;
    }
    layout_.setState(next);
    layout_.persist();
}

QVariantMap PaneLayout::effectiveWidths(double containerWidth) const {
    const EffectivePaneWidths w = state().effectiveWidths(containerWidth);
    return {{QStringLiteral("left"), w.left},
            {QStringLiteral("center"), w.center},
            {QStringLiteral("right"), w.right}};
}

} // namespace mirel::app
