#include "Layout/ChatBubbleWidthPolicy.h"

#include <algorithm>
#include <cmath>

namespace mirel {

ChatBubbleWidths ChatBubbleWidthPolicy::resolve(double containerWidth, bool isCompact) {
    // A width that is not a number is drawn as the narrowest stage.
    const double width = std::isnan(containerWidth) ? 0 : containerWidth;
    const double padding = width < 460 ? 14 : (isCompact ? 18 : 28);
    const double usable = std::max(std::max(width, 180.0) - 2 * padding, 140.0);
    const double assistant = std::min(usable, 760.0);
    const double user = std::min({assistant, 560.0, std::max(usable * 0.8, 120.0)});
    return ChatBubbleWidths{assistant, user, padding};
}

} // namespace mirel
