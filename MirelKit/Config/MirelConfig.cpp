#include "Config/MirelConfig.h"

#include <algorithm>

#include "Protocol/JsonReader.h"

namespace mirel {

namespace MirelThemes {
QString rawValue(MirelTheme theme) {
    switch (theme) {
    case MirelTheme::light:
        return QStringLiteral("light");
    case MirelTheme::dark:
        return QStringLiteral("dark");
    case MirelTheme::system:
        return QStringLiteral("system");
    }
    return {};
}
std::optional<MirelTheme> fromRawValue(const QString& text) {
    for (auto t : allCases) {
        if (rawValue(t) == text) {
            return t;
        }
    }
    return std::nullopt;
}
} // namespace MirelThemes

namespace CodeFontPreferences {
QString rawValue(CodeFontPreference font) {
    switch (font) {
    case CodeFontPreference::veveDoza:
        return QStringLiteral("vevedoza");
    case CodeFontPreference::sfMono:
        return QStringLiteral("sfmono");
    }
    return {};
}
std::optional<CodeFontPreference> fromRawValue(const QString& text) {
    for (auto f : allCases) {
        if (rawValue(f) == text) {
            return f;
        }
    }
    return std::nullopt;
}
} // namespace CodeFontPreferences

MirelConfig::MirelConfig(MirelTheme theme, int64_t rowHeight, CodeFontPreference codeFont,
                         int64_t defaultLayout, EngineKind activeEngine)
    : theme(theme), rowHeight(std::clamp(rowHeight, kMinRowHeight, kMaxRowHeight)), codeFont(codeFont),
      defaultLayout(defaultLayout == 2 ? 2 : 1), activeEngine(activeEngine) {}

MirelConfig MirelConfig::normalized() const {
    return MirelConfig(theme, rowHeight, codeFont, defaultLayout, activeEngine);
}

nlohmann::json MirelConfig::toJson() const {
    return nlohmann::json{
        {"theme", MirelThemes::rawValue(theme).toStdString()},
        {"rowHeight", rowHeight},
        {"codeFont", CodeFontPreferences::rawValue(codeFont).toStdString()},
        {"defaultLayout", defaultLayout},
        {"activeEngine", std::string(EngineKinds::rawValue(activeEngine))},
    };
}

MirelConfig MirelConfig::fromJson(const nlohmann::json& value) {
    JsonReader r(value, "config");
    MirelConfig c;
    c.theme = r.requiredEnum<MirelTheme>(
        "theme", {{MirelTheme::light, "light"}, {MirelTheme::dark, "dark"}, {MirelTheme::system, "system"}});
    c.rowHeight = r.requiredInt64("rowHeight");
    c.codeFont = r.requiredEnum<CodeFontPreference>(
        "codeFont", {{CodeFontPreference::veveDoza, "vevedoza"}, {CodeFontPreference::sfMono, "sfmono"}});
    c.defaultLayout = r.requiredInt64("defaultLayout");
    c.activeEngine = r.requiredEnum<EngineKind>(
        "activeEngine", {{EngineKind::qexBase, "qex-base"}, {EngineKind::mirelServer, "mirel-server"}});
    return c;
}

} // namespace mirel
