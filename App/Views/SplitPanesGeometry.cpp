#include "Views/SplitPanesGeometry.h"

#include <cmath>

namespace mirel::app {

SplitPanesGeometry::SplitPanesGeometry(QObject* parent) : QObject(parent) {}

void SplitPanesGeometry::setLayout(PaneLayout* layout) {
    if (layout_ == layout) {
        return;
    }
    disconnect(stateConnection_);
    layout_ = layout;
    if (layout_) {
        stateConnection_ = connect(layout_, &PaneLayout::stateChanged, this, &SplitPanesGeometry::recompute);
    }
    Q_EMIT layoutChanged();
    recompute();
}

void SplitPanesGeometry::setContainerWidth(double width) {
    if (!std::isfinite(width) || width == containerWidth_) {
        return;
    }
    containerWidth_ = width;
    Q_EMIT containerWidthChanged();
    recompute();
}

SplitLayoutState SplitPanesGeometry::effectiveState() const {
    SplitLayoutState state = layout_ ? layout_->state() : SplitLayoutState::defaultState();
    if (liveLeft_) {
        state.setLeftWidth(*liveLeft_);
    }
    if (liveRight_) {
        state.setRightWidth(*liveRight_);
    }
    return state;
}

void SplitPanesGeometry::recompute() {
    const SplitLayoutState state = effectiveState();
    EffectivePaneWidths next;
    if (containerWidth_ > 0) {
        next = state.effectiveWidths(containerWidth_);
    } else {
        next.left = state.leftCollapsed ? 0 : state.leftWidth();
        next.right = state.rightCollapsed ? 0 : state.rightWidth();
        next.center = SplitLayoutState::centerMin;
    }
    if (next != widths_) {
        widths_ = next;
        Q_EMIT widthsChanged();
    }
}

void SplitPanesGeometry::setLive(std::optional<double>& slot, std::optional<double> value) {
    const bool wasDragging = dragging();
    slot = value;
    recompute();
    if (wasDragging != dragging()) {
        Q_EMIT draggingChanged();
    }
}

void SplitPanesGeometry::drag(Side side, double proposedTravel) {
    if (!layout_ || !std::isfinite(proposedTravel)) {
        return;
    }
    const bool left = side == Side::left;
    std::optional<double>& start = left ? dragStartLeft_ : dragStartRight_;
    // The travel is measured from the button-down point, so the drag starts
    // from the stored width, not from the drawn (fitted) one.
    if (!start) {
        start = left ? layout_->state().leftWidth() : layout_->state().rightWidth();
    }
    SplitLayoutState copy = layout_->state();
    if (left) {
        copy.dragLeft(*start + proposedTravel, containerWidth_);
        setLive(liveLeft_, copy.leftWidth());
    } else {
        // Moving the pointer left widens the right pane.
        copy.dragRight(*start - proposedTravel, containerWidth_);
        setLive(liveRight_, copy.rightWidth());
    }
}

void SplitPanesGeometry::endDrag(Side side) {
    const bool left = side == Side::left;
    std::optional<double>& live = left ? liveLeft_ : liveRight_;
    const std::optional<double> width = live;
    (left ? dragStartLeft_ : dragStartRight_).reset();
    if (layout_ && width) {
        // The pane layout first, so the row never draws the stored width
        // between the end of the drag and the commit.
        if (left) {
            layout_->setLeftWidth(*width, containerWidth_);
        } else {
            layout_->setRightWidth(*width, containerWidth_);
        }
    }
    setLive(live, std::nullopt);
    if (layout_) {
        layout_->commitWidths();
    }
}

} // namespace mirel::app
