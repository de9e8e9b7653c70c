#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QString>
#include <nlohmann/json.hpp>

#include "Protocol/EngineIdentity.h"
#include "Protocol/WireEnum.h"

namespace mirel {

enum class MirelTheme { light, dark, system };

template <> struct EnumTexts<MirelTheme> {
    static constexpr std::string_view name = "theme";
    static constexpr std::array<EnumText<MirelTheme>, 3> cases{{
        {MirelTheme::light, "light"},
        {MirelTheme::dark, "dark"},
        {MirelTheme::system, "system"},
    }};
};

// The monospaced font for code.
enum class CodeFontPreference {
    veveDoza, // "vevedoza"
    sfMono,   // "sfmono"
};

template <> struct EnumTexts<CodeFontPreference> {
    static constexpr std::string_view name = "code font";
    static constexpr std::array<EnumText<CodeFontPreference>, 2> cases{{
        {CodeFontPreference::veveDoza, "vevedoza"},
        {CodeFontPreference::sfMono, "sfmono"},
    }};
};

// Application preferences with their file form.
struct MirelConfig {
    static constexpr int64_t kMinRowHeight = 28;
    static constexpr int64_t kMaxRowHeight = 44;

    MirelTheme theme = MirelTheme::system;
    int64_t rowHeight = 36;
    CodeFontPreference codeFont = CodeFontPreference::veveDoza;
    int64_t defaultLayout = 1;
    EngineKind activeEngine = EngineKind::qexBase;

    // The default record: system theme, row height 36, VeveDoza, layout 1,
    // the qex-base engine.
    MirelConfig() = default;
    // Brings rowHeight into 28…44 and defaultLayout to 2 or 1.
    MirelConfig(MirelTheme theme, int64_t rowHeight, CodeFontPreference codeFont, int64_t defaultLayout,
                EngineKind activeEngine);

    static MirelConfig defaultConfig() { return MirelConfig(); }
    MirelConfig normalized() const;

    // One object with exactly the five keys, raw texts for the enumerations.
    nlohmann::json toJson() const;
    // The values as stored (not normalised). Throws JsonReadError for a
    // missing key, a wrong type or a raw text that names no case.
    static MirelConfig fromJson(const nlohmann::json& value);

    friend bool operator==(const MirelConfig&, const MirelConfig&) = default;
};

} // namespace mirel
