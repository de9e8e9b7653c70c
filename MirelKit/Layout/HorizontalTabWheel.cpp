#include "Layout/HorizontalTabWheel.h"

#include <algorithm>
#include <cmath>

namespace mirel {

namespace {

double maxOffsetOf(double contentWidth, double viewportWidth) {
    const double m = contentWidth - viewportWidth;
    return m > 0 ? m : 0; // also 0 when either width is not a number
}

double held(double v, double hi) {
    return std::isnan(v) ? 0 : std::clamp(v, 0.0, hi);
}

} // namespace

double HorizontalTabWheel::offsetToReveal(double itemMinX, double itemMaxX, double viewportWidth,
                                          double current, double contentWidth) {
    const double maxOffset = maxOffsetOf(contentWidth, viewportWidth);
    if (maxOffset == 0) {
        return 0;
    }
    const double c = held(current, maxOffset);
    if (itemMinX >= c && itemMaxX <= c + viewportWidth) {
        return c;
    }
    double target;
    if (itemMinX < c) {
        target = itemMinX;
    } else if (itemMaxX - viewportWidth < itemMinX) {
        target = itemMaxX - viewportWidth;
    } else {
        target = itemMinX;
    }
    return held(target, maxOffset);
}

double HorizontalTabWheel::nextOffset(double current, double contentWidth, double viewportWidth,
                                      double scrollingDeltaX, double scrollingDeltaY) {
    const double maxOffset = maxOffsetOf(contentWidth, viewportWidth);
    if (maxOffset == 0) {
        return 0;
    }
    const double delta =
        std::abs(scrollingDeltaY) <= std::abs(scrollingDeltaX) ? scrollingDeltaX : scrollingDeltaY;
    return held(current - delta, maxOffset);
}

} // namespace mirel
