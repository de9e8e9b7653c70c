#pragma once

#include <optional>
#include <vector>

#include <QColor>
#include <QString>

#include "Layout/MirelColorTokens.h"

namespace mirel::design {

// The two looks every colour pair has. Anything that is not known to be dark
// draws light.
enum class MirelAppearance { light, dark };

// One colour pair turned into a colour that follows the appearance: it keeps
// the pair's numbers by value and resolves them each time it is asked.
class MirelDynamicColor {
public:
    constexpr explicit MirelDynamicColor(const MirelColorPair& pair) : pair_(pair) {}

    QColor resolve(MirelAppearance appearance) const;
    const MirelColorPair& pair() const { return pair_; }

    friend bool operator==(const MirelDynamicColor&, const MirelDynamicColor&) = default;

private:
    MirelColorPair pair_;
};

// A dynamic colour from any pair.
inline MirelDynamicColor mirelColor(const MirelColorPair& pair) {
    return MirelDynamicColor(pair);
}

// One member of a pair as an sRGB colour: channels / 255, opacity unchanged.
QColor mirelRGBAColor(const MirelRGBA& rgba);

// A fixed, opaque sRGB colour from a hexadecimal text such as "#FF9F0A" or
// "0x1A2B3C". Non-alphanumeric characters are trimmed from both ends, an
// optional 0x prefix is accepted and scanning stops at the first non-hex
// digit; only the lowest 24 bits count. Unreadable text gives black.
QColor mirelHex(const QString& text);

// The monospaced family used for code.
enum class CodeFontChoice { veveDoza, sfMono };

struct CodeFontChoices {
    static QString rawValue(CodeFontChoice choice);
    // Exact, case-sensitive match of "vevedoza" or "sfmono".
    static std::optional<CodeFontChoice> fromRawValue(const QString& raw);
    static const std::vector<CodeFontChoice>& allCases();
};

} // namespace mirel::design
