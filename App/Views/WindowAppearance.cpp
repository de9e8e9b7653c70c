#include "Views/WindowAppearance.h"

#include "MirelTokens.h"

namespace mirel::app {

WindowAppearance::WindowAppearance(std::shared_ptr<LogSink> logger, QObject* parent)
    : QObject(parent), uiLog_(std::move(logger), QStringLiteral("layout.ui")) {}

QString WindowAppearance::appearanceText() const {
    return rawValue(appearance_);
}

void WindowAppearance::setAppearance(AppearancePreference preference) {
    if (preference != appearance_) {
        appearance_ = preference;
        Q_EMIT appearanceChanged();
    }
    // Applied in every case: it also replaces an override made elsewhere
    // (the window's start-up appearance) with the chosen preference.
    applyAppearance();
    uiLog_.info(QStringLiteral("appearance_changed"), {{QStringLiteral("mode"), rawValue(preference)}});
}

void WindowAppearance::setAppearance(const QString& preference) {
    if (const auto p = fromRawValue<AppearancePreference>(preference)) {
        setAppearance(*p);
    }
}

void WindowAppearance::applyAppearance() {
    using design::MirelTokensQml;
    // The tokens carry the application-wide scheme every view draws with.
    MirelTokensQml::AppearanceOverride value = MirelTokensQml::FollowSystem;
    switch (appearance_) {
    case AppearancePreference::light:
        value = MirelTokensQml::ForceLight;
        break;
    case AppearancePreference::dark:
        value = MirelTokensQml::ForceDark;
        break;
    case AppearancePreference::system:
        value = MirelTokensQml::FollowSystem;
        break;
    }
    MirelTokensQml::shared()->setAppearanceOverride(value);
}

void WindowAppearance::toggleLightDarkAppearance(bool isCurrentlyDark) {
    setAppearance(isCurrentlyDark ? AppearancePreference::light : AppearancePreference::dark);
}

} // namespace mirel::app
