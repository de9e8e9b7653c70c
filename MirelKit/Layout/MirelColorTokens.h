#pragma once

#include <array>
#include <cstdint>

namespace mirel {

// An sRGB colour: channel bytes and an opacity from 0 to 1.
struct MirelRGBA {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    double a = 1;

    // From 0xRRGGBB; bits above the lowest 24 are ignored.
    static constexpr MirelRGBA hex(std::uint32_t value, double alpha = 1) {
        return MirelRGBA{static_cast<std::uint8_t>((value >> 16) & 0xFF),
                         static_cast<std::uint8_t>((value >> 8) & 0xFF),
                         static_cast<std::uint8_t>(value & 0xFF), alpha};
    }

    friend constexpr bool operator==(const MirelRGBA&, const MirelRGBA&) = default;
};

// The light and the dark form of one colour.
struct MirelColorPair {
    MirelRGBA light;
    MirelRGBA dark;

    friend constexpr bool operator==(const MirelColorPair&, const MirelColorPair&) = default;
};

// The semantic colours of the application as plain numbers; the design
// system turns each pair into a colour that follows the appearance.
struct MirelColorTokens {
    static constexpr MirelColorPair bgWindow{MirelRGBA::hex(0xFFFFFF), MirelRGBA::hex(0x121214)};
    static constexpr MirelColorPair bgSurface{MirelRGBA::hex(0xF5F5F7), MirelRGBA::hex(0x1C1C1E)};
    static constexpr MirelColorPair bgSurfaceHover{MirelRGBA::hex(0x000000, 0.04),
                                                   MirelRGBA::hex(0xFFFFFF, 0.06)};
    static constexpr MirelColorPair bgSurfaceActive{MirelRGBA::hex(0x000000, 0.075),
                                                    MirelRGBA::hex(0xFFFFFF, 0.11)};
    static constexpr MirelColorPair borderHairline{MirelRGBA::hex(0x000000, 0.08),
                                                   MirelRGBA::hex(0xFFFFFF, 0.1)};
    static constexpr MirelColorPair textPrimary{MirelRGBA::hex(0x1D1D1F), MirelRGBA::hex(0xF5F5F7)};
    static constexpr MirelColorPair textSecondary{MirelRGBA::hex(0x6E6E73), MirelRGBA::hex(0x98989D)};
    static constexpr MirelColorPair textTertiary{MirelRGBA::hex(0xAEAEB2), MirelRGBA::hex(0x636366)};
    static constexpr MirelColorPair accentPrimary{MirelRGBA::hex(0x007AFF), MirelRGBA::hex(0x0A84FF)};
    static constexpr MirelColorPair iconBotDefault{MirelRGBA::hex(0x8E8E93), MirelRGBA::hex(0x98989D)};
    static constexpr MirelColorPair statusRunning{MirelRGBA::hex(0x34C759), MirelRGBA::hex(0x30D158)};
    static constexpr MirelColorPair statusWaiting{MirelRGBA::hex(0xFF9F0A), MirelRGBA::hex(0xFFD60A)};
    static constexpr MirelColorPair statusDanger{MirelRGBA::hex(0xFF3B30), MirelRGBA::hex(0xFF453A)};
    static constexpr MirelColorPair bubbleUserBg{MirelRGBA::hex(0xE9F1FE), MirelRGBA::hex(0x1C2D42)};
    static constexpr MirelColorPair resizerActive{MirelRGBA::hex(0x007AFF, 0.45),
                                                  MirelRGBA::hex(0x0A84FF, 0.45)};
    static constexpr MirelColorPair bgGlassFloating{MirelRGBA::hex(0xFFFFFF, 0.82),
                                                    MirelRGBA::hex(0x222226, 0.8)};
    static constexpr MirelColorPair borderGlassInner{MirelRGBA::hex(0xFFFFFF, 0.6),
                                                     MirelRGBA::hex(0xFFFFFF, 0.14)};
    static constexpr MirelColorPair bgSidebarTint{MirelRGBA::hex(0xFAFAFC, 0.9),
                                                  MirelRGBA::hex(0x18181C, 0.88)};
    static constexpr MirelColorPair bgSurfaceElevated{MirelRGBA::hex(0xFFFFFF), MirelRGBA::hex(0x26262A)};
    static constexpr MirelColorPair bgSidebarOpaque{MirelRGBA::hex(0xF2F2F5), MirelRGBA::hex(0x18181B)};
    static constexpr MirelColorPair bgGlassFallback{MirelRGBA::hex(0xF7F7FA), MirelRGBA::hex(0x222226)};

    struct Named {
        const char* name;
        MirelColorPair pair;
    };
    // Every token with its name, in declaration order, for the design
    // system's table of dynamic colours.
    static const std::array<Named, 21>& all();
};

} // namespace mirel
