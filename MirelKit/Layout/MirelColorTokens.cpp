#include "Layout/MirelColorTokens.h"

namespace mirel {

const std::array<MirelColorTokens::Named, 21>& MirelColorTokens::all() {
    static const std::array<Named, 21> table{{
        {"bgWindow", bgWindow},
        {"bgSurface", bgSurface},
        {"bgSurfaceHover", bgSurfaceHover},
        {"bgSurfaceActive", bgSurfaceActive},
        {"borderHairline", borderHairline},
        {"textPrimary", textPrimary},
        {"textSecondary", textSecondary},
        {"textTertiary", textTertiary},
        {"accentPrimary", accentPrimary},
        {"iconBotDefault", iconBotDefault},
        {"statusRunning", statusRunning},
        {"statusWaiting", statusWaiting},
        {"statusDanger", statusDanger},
        {"bubbleUserBg", bubbleUserBg},
        {"resizerActive", resizerActive},
        {"bgGlassFloating", bgGlassFloating},
        {"borderGlassInner", borderGlassInner},
        {"bgSidebarTint", bgSidebarTint},
        {"bgSurfaceElevated", bgSurfaceElevated},
        {"bgSidebarOpaque", bgSidebarOpaque},
        {"bgGlassFallback", bgGlassFallback},
    }};
    return table;
}

} // namespace mirel
