#include "Preview/HtmlPreviewViewportPolicy.h"

#include <algorithm>
#include <cmath>

namespace mirel {

namespace HtmlPreviewViewportPolicy {

namespace {
// Rounds to 1/scale, halves away from zero (std::round's rule).
double roundTo(double v, double scale) {
    return std::round(v * scale) / scale;
}

// A finite stand-in for a non-finite size: the size's lower bound.
double finiteOr(double v, double fallback) {
    return std::isfinite(v) ? v : fallback;
}

int percentOf(double z) {
    return static_cast<int>(std::lround(z * 100));
}
} // namespace

double clampZoom(double zoom) {
    if (std::isnan(zoom)) {
        zoom = 1;
    }
    if (zoom <= minZoom) {
        return minZoom;
    }
    return std::round(std::min(zoom, maxZoom) * 100) / 100;
}

HtmlViewportMetrics resolve(HtmlPreviewViewportMode mode, double containerWidth, double containerHeight,
                            double manualZoom, double designWidth, double designHeight) {
    const double width = std::max(finiteOr(containerWidth, 160), 160.0);
    double z = clampZoom(manualZoom);
    if (mode == HtmlPreviewViewportMode::responsive) {
        return {width, std::max(finiteOr(containerHeight, 160), 160.0), z, percentOf(z)};
    }
    const double dw = std::max(finiteOr(designWidth, defaultDesignWidth), 320.0);
    const double dh = std::max(finiteOr(designHeight, defaultDesignHeight), 200.0);
    if (width / dw < 1) {
        z *= width / dw;
    }
    z = std::clamp(z, 0.25, 2.0);
    return {width, std::max(width * dh / dw, 160.0), roundTo(z, 1000), percentOf(z)};
}

} // namespace HtmlPreviewViewportPolicy

} // namespace mirel
