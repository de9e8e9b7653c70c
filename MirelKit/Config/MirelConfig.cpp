#include "Config/MirelConfig.h"

#include <algorithm>

#include "Protocol/JsonReader.h"

namespace mirel {

MirelConfig::MirelConfig(MirelTheme theme, int64_t rowHeight, CodeFontPreference codeFont,
                         int64_t defaultLayout, EngineKind activeEngine)
    : theme(theme), rowHeight(std::clamp(rowHeight, kMinRowHeight, kMaxRowHeight)), codeFont(codeFont),
      defaultLayout(defaultLayout == 2 ? 2 : 1), activeEngine(activeEngine) {}

MirelConfig MirelConfig::normalized() const {
    return MirelConfig(theme, rowHeight, codeFont, defaultLayout, activeEngine);
}

nlohmann::json MirelConfig::toJson() const {
    return nlohmann::json{
        {"theme", rawValue(theme).toStdString()},
        {"rowHeight", rowHeight},
        {"codeFont", rawValue(codeFont).toStdString()},
        {"defaultLayout", defaultLayout},
        {"activeEngine", std::string(rawText(activeEngine))},
    };
}

MirelConfig MirelConfig::fromJson(const nlohmann::json& value) {
    JsonReader r(value, "config");
    MirelConfig c;
    c.theme = r.requiredEnum<MirelTheme>("theme");
    c.rowHeight = r.requiredInt64("rowHeight");
    c.codeFont = r.requiredEnum<CodeFontPreference>("codeFont");
    c.defaultLayout = r.requiredInt64("defaultLayout");
    c.activeEngine = r.requiredEnum<EngineKind>("activeEngine");
    return c;
}

} // namespace mirel
