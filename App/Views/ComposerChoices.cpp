#include "Views/ComposerChoices.h"

#include "Settings/ModelAndPresetStore.h"

namespace mirel::app {

namespace {
std::optional<ComposerPermissionPreset> presetAt(int value) {
    for (ComposerPermissionPreset preset : allCases<ComposerPermissionPreset>()) {
        if (int(preset) == value) {
            return preset;
        }
    }
    return std::nullopt;
}
} // namespace

QVariantList ComposerChoices::presets() const {
    QVariantList out;
    for (ComposerPermissionPreset preset : allCases<ComposerPermissionPreset>()) {
        out.append(int(preset));
    }
    return out;
}

QString ComposerChoices::presetTitle(int preset) const {
    const auto known = presetAt(preset);
    return known ? ComposerPermissionPresets::title(*known) : QString();
}

QString ComposerChoices::presetRawValue(int preset) const {
    const auto known = presetAt(preset);
    return known ? rawValue(*known) : QString();
}

QStringList ComposerChoices::modelDisplayNames() const {
    QStringList out;
    for (const QString& name : ModelCatalogStore(ModelCatalogStore::defaultURL()).displayNames()) {
        out << name;
    }
    return out;
}

} // namespace mirel::app
