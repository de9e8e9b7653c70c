#pragma once

#include <optional>

#include <QRectF>

namespace mirel {

struct WindowZoomDecision {
    QRectF targetFrame;
    std::optional<QRectF> nextSavedFrame;

    friend bool operator==(const WindowZoomDecision&, const WindowZoomDecision&) = default;
};

// The zoom button: fill the screen's visible frame, or go back to the frame
// saved before the last zoom.
struct WindowZoomPolicy {
    // How far (points) each edge may be off and still count as zoomed.
    static constexpr double tolerance = 2;

    static WindowZoomDecision toggle(const QRectF& currentFrame, const QRectF& visibleFrame,
                                     const std::optional<QRectF>& savedFrame);
};

} // namespace mirel
