#pragma once

namespace mirel {

// Widths of the chat stage, in points.
struct ChatBubbleWidths {
    double assistantMaxWidth = 0;
    double userMaxWidth = 0;
    double horizontalPadding = 0;

    friend bool operator==(const ChatBubbleWidths&, const ChatBubbleWidths&) = default;
};

struct ChatBubbleWidthPolicy {
    static ChatBubbleWidths resolve(double containerWidth, bool isCompact);
};

} // namespace mirel
