#include "Layout/WindowZoomPolicy.h"

#include <cmath>

namespace mirel {

namespace {
bool near(double a, double b) {
    return std::abs(a - b) <= WindowZoomPolicy::tolerance;
}
} // namespace

WindowZoomDecision WindowZoomPolicy::toggle(const QRectF& currentFrame, const QRectF& visibleFrame,
                                            const std::optional<QRectF>& savedFrame) {
    const bool zoomed = near(currentFrame.x(), visibleFrame.x()) &&
                        near(currentFrame.y(), visibleFrame.y()) &&
                        near(currentFrame.width(), visibleFrame.width()) &&
                        near(currentFrame.height(), visibleFrame.height());
    if (zoomed && savedFrame) {
        return WindowZoomDecision{*savedFrame, std::nullopt};
    }
    return WindowZoomDecision{visibleFrame, currentFrame};
}

} // namespace mirel
