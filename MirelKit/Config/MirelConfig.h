#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QString>
#include <nlohmann/json.hpp>

#include "Protocol/EngineIdentity.h"

namespace mirel {

enum class MirelTheme { light, dark, system };

namespace MirelThemes {
inline constexpr std::array<MirelTheme, 3> allCases = {MirelTheme::light, MirelTheme::dark,
                                                       MirelTheme::system};
QString rawValue(MirelTheme theme);
// Exact match; any other text gives nothing.
std::optional<MirelTheme> fromRawValue(const QString& text);
} // namespace MirelThemes

// The monospaced font for code.
enum class CodeFontPreference {
    veveDoza, // "vevedoza"
    sfMono,   // "sfmono"
};

namespace CodeFontPreferences {
inline constexpr std::array<CodeFontPreference, 2> allCases = {CodeFontPreference::veveDoza,
                                                               CodeFontPreference::sfMono};
QString rawValue(CodeFontPreference font);
std::optional<CodeFontPreference> fromRawValue(const QString& text);
} // namespace CodeFontPreferences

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
