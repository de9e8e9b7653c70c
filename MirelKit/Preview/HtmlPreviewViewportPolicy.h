#pragma once

#include <optional>

#include "Protocol/WireEnum.h"
#include <QString>

namespace mirel {

enum class HtmlPreviewViewportMode { responsive, fixedAspect };

template <> struct EnumTexts<HtmlPreviewViewportMode> {
    static constexpr std::string_view name = "viewport mode";
    static constexpr std::array<EnumText<HtmlPreviewViewportMode>, 2> cases{{
        {HtmlPreviewViewportMode::responsive, "responsive"},
        {HtmlPreviewViewportMode::fixedAspect, "fixedAspect"},
    }};
};

struct HtmlViewportMetrics {
    double width = 0;
    double height = 0;
    double pageZoom = 1;
    int displayZoomPercent = 100;
    friend bool operator==(const HtmlViewportMetrics&, const HtmlViewportMetrics&) = default;
};

// Sizing and zoom of the live HTML preview. Non-finite inputs (a zoom or a
// width read from a broken setting) are replaced by safe values before any
// arithmetic, so nothing non-finite reaches an integer conversion.
namespace HtmlPreviewViewportPolicy {
inline constexpr double defaultDesignWidth = 1440;
inline constexpr double defaultDesignHeight = 900;
inline constexpr double minZoom = 0.5;
inline constexpr double maxZoom = 2;
inline constexpr double zoomStep = 0.1;

double clampZoom(double zoom);
HtmlViewportMetrics resolve(HtmlPreviewViewportMode mode, double containerWidth, double containerHeight,
                            double manualZoom, double designWidth = defaultDesignWidth,
                            double designHeight = defaultDesignHeight);
} // namespace HtmlPreviewViewportPolicy

} // namespace mirel
