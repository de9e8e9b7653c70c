#include "Layout/SplitLayoutState.h"

#include <algorithm>
#include <cmath>

namespace mirel {

namespace {

// At least `floor`; a proposed width that is not a number becomes the floor,
// so a bad drag can never store NaN.
double atLeast(double value, double floor) {
    return std::isnan(value) ? floor : std::max(value, floor);
}

} // namespace

void SplitLayoutState::dragLeft(double proposed, double containerWidth) {
    leftCollapsed = false;
    const double p = atLeast(proposed, leftMin);
    double result;
    if (containerWidth > 0) {
        const double right = rightCollapsed ? 0 : rightWidth();
        const double dividers = rightCollapsed ? 1 : 2;
        const double room = containerWidth - right - dividers - centerMin;
        result = std::min(p, std::clamp(std::isfinite(room) ? room : leftMax, leftMin, leftMax));
    } else {
        result = std::min(p, leftMax);
    }
    setLeftWidth(result);
}

void SplitLayoutState::dragRight(double proposed, double containerWidth) {
    rightCollapsed = false;
    const double p = atLeast(proposed, rightMin);
    double result;
    if (containerWidth > 0) {
        const double left = leftCollapsed ? 0 : leftWidth();
        const double dividers = leftCollapsed ? 1 : 2;
        // The room left beside the centre's minimum, and never past the
        // ceiling the layout file holds widths to.
        result = std::min({p, atLeast(containerWidth - left - dividers - centerMin, rightMin), rightMax});
    } else {
        result = std::min(p, rightMax);
    }
    setRightWidth(result);
}

void SplitLayoutState::fit(double containerWidth) {
    if (!std::isfinite(containerWidth)) {
        return;
    }
    const bool leftShown = !leftCollapsed;
    const bool rightShown = !rightCollapsed;
    double left = leftWidth();
    double right = rightWidth();
    double overflow = (rightShown ? right : 0) + (leftShown ? left : 0) + centerMin + (leftShown ? 1 : 0) +
                      (rightShown ? 1 : 0) - containerWidth;
    if (!(overflow > 0)) {
        return;
    }
    if (rightShown) {
        const double give = right < rightMin ? 0 : std::min(overflow, right - rightMin);
        right = std::clamp(right - give, rightMin, rightMax);
        overflow -= give;
        setRightWidth(right);
    }
    if (overflow > 0 && leftShown) {
        const double give = left < leftMin ? 0 : std::min(overflow, left - leftMin);
        left = std::clamp(left - give, leftMin, leftMax);
        setLeftWidth(left);
    }
}

EffectivePaneWidths SplitLayoutState::effectiveWidths(double containerWidth) const {
    const double w = std::isfinite(containerWidth) ? containerWidth : 0;
    const double dividers = (leftCollapsed ? 0 : 1) + (rightCollapsed ? 0 : 1);
    const double available = std::max(w - dividers, 0.0);
    SplitLayoutState fitted = *this;
    if (w > 0) {
        fitted.fit(w);
    }
    double left = leftCollapsed ? 0 : fitted.leftWidth();
    double right = rightCollapsed ? 0 : fitted.rightWidth();
    if (available < left + right) {
        double excess = left + right - available;
        const double fromRight = std::min(excess, right);
        right -= fromRight;
        excess -= fromRight;
        left = std::max(left - excess, 0.0);
    }
    return EffectivePaneWidths{left, std::max(available - left - right, 0.0), right};
}

} // namespace mirel
