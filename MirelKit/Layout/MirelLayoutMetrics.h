#pragma once

namespace mirel {

// Fixed sizes shared by the window's views, in points.
struct MirelLayoutMetrics {
    // Default height of a sidebar bot row.
    static constexpr double botRowHeight = 36;
    // Grab width of a splitter.
    static constexpr double splitterHitTarget = 5;
    // The standard bot icon size.
    static constexpr double botIconSize = 20;
};

} // namespace mirel
