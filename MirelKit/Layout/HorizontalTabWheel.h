#pragma once

namespace mirel {

// Scroll offsets of a horizontally scrolled tab strip, in points.
struct HorizontalTabWheel {
    // The offset that brings the item [itemMinX, itemMaxX] into view, moving
    // as little as possible.
    static double offsetToReveal(double itemMinX, double itemMaxX, double viewportWidth, double current,
                                 double contentWidth);

    // The offset after one wheel event; a mostly vertical wheel scrolls the
    // strip sideways too.
    static double nextOffset(double current, double contentWidth, double viewportWidth,
                             double scrollingDeltaX, double scrollingDeltaY);
};

} // namespace mirel
