#include "Terminal/TerminalPalette.h"

#include "MirelTokens.h"

namespace mirel::app {

namespace {

QColor rgbF(double r, double g, double b) {
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
}

QColor over(const QColor& top, double alpha, const QColor& bottom) {
    return QColor::fromRgbF(static_cast<float>(top.redF() * alpha + bottom.redF() * (1 - alpha)),
                            static_cast<float>(top.greenF() * alpha + bottom.greenF() * (1 - alpha)),
                            static_cast<float>(top.blueF() * alpha + bottom.blueF() * (1 - alpha)));
}

TerminalPalette make(bool dark) {
    using design::MirelAppearance;
    TerminalPalette p;
    p.dark = dark;
    if (dark) {
        p.background = rgbF(0.086, 0.086, 0.094);
        p.foreground = rgbF(0.96, 0.96, 0.97);
        p.caret = rgbF(0.04, 0.52, 1.0);
        p.ansi = {QColor(0x48, 0x48, 0x4e), QColor(0xff, 0x6b, 0x62), QColor(0x3d, 0xd6, 0x5e),
                  QColor(0xff, 0xd6, 0x0a), QColor(0x4a, 0x9c, 0xff), QColor(0xc8, 0x6b, 0xf2),
                  QColor(0x5a, 0xcd, 0xfa), QColor(0xd4, 0xd4, 0xd9), QColor(0x8e, 0x8e, 0x93),
                  QColor(0xff, 0x8f, 0x87), QColor(0x6c, 0xe6, 0x86), QColor(0xff, 0xe5, 0x66),
                  QColor(0x7d, 0xb8, 0xff), QColor(0xda, 0x94, 0xff), QColor(0x8a, 0xde, 0xff),
                  QColor(0xff, 0xff, 0xff)};
    } else {
        p.background = rgbF(0.99, 0.99, 0.995);
        p.foreground = rgbF(0.11, 0.11, 0.12);
        p.caret = rgbF(0.0, 0.48, 1.0);
        p.ansi = {QColor(0x1d, 0x1d, 0x1f), QColor(0xc4, 0x1e, 0x1a), QColor(0x1f, 0x7a, 0x34),
                  QColor(0x9a, 0x62, 0x00), QColor(0x00, 0x56, 0xd6), QColor(0x9b, 0x2d, 0xb8),
                  QColor(0x00, 0x76, 0x8c), QColor(0x8e, 0x8e, 0x93), QColor(0x63, 0x63, 0x66),
                  QColor(0xe5, 0x39, 0x35), QColor(0x2e, 0x9e, 0x4b), QColor(0xb8, 0x7d, 0x00),
                  QColor(0x26, 0x75, 0xf0), QColor(0xb5, 0x4a, 0xd6), QColor(0x00, 0x93, 0xad),
                  QColor(0x3a, 0x3a, 0x3c)};
    }
    const QColor accent = design::MirelTokens::Colors::accentPrimary().resolve(dark ? MirelAppearance::dark
                                                                                    : MirelAppearance::light);
    p.selection = over(accent, dark ? 0.42 : 0.26, p.background);
    return p;
}

} // namespace

const TerminalPalette& TerminalPalette::forAppearance(bool dark) {
    static const TerminalPalette light = make(false);
    static const TerminalPalette darkPalette = make(true);
    return dark ? darkPalette : light;
}

QColor TerminalPalette::resolve(TerminalColor c, bool isForeground) const {
    switch (c.kind()) {
    case TerminalColor::defaultColor:
        return isForeground ? foreground : background;
    case TerminalColor::rgb:
        return QColor::fromRgb(static_cast<QRgb>(0xff000000u | c.value()));
    case TerminalColor::indexed: {
        const int i = static_cast<int>(c.value());
        if (i < 16) {
            return ansi[static_cast<size_t>(i)];
        }
        if (i < 232) {
            static constexpr int levels[6] = {0, 95, 135, 175, 215, 255};
            const int n = i - 16;
            return QColor(levels[n / 36], levels[(n / 6) % 6], levels[n % 6]);
        }
        const int grey = 8 + 10 * (i - 232);
        return QColor(grey, grey, grey);
    }
    }
    return foreground;
}

} // namespace mirel::app
