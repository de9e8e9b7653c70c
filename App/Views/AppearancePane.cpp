#include "Views/AppearancePane.h"

#include "Session/SessionServices.h"

#include "Session/FilesArea.h"
#include "Views/SidebarLayout.h"
#include "Views/WindowAppearance.h"

namespace mirel::app {

namespace {

std::optional<CodeFonts::CodeFont> codeFontFromText(const QString& text) {
    if (text == QLatin1String("vevedoza")) {
        return CodeFonts::CodeFont::veveDoza;
    }
    if (text == QLatin1String("sfmono")) {
        return CodeFonts::CodeFont::sfMono;
    }
    return std::nullopt;
}

} // namespace

AppearancePane::AppearancePane(QObject* parent) : QObject(parent) {}

void AppearancePane::setSession(AppSession* session) {
    if (session_ != session) {
        session_ = session;
        Q_EMIT sessionChanged();
    }
}

void AppearancePane::setLayoutController(LayoutController* layout) {
    if (layout_ != layout) {
        layout_ = layout;
        Q_EMIT layoutControllerChanged();
    }
}

void AppearancePane::chooseTheme(const QString& preference) {
    if (!layout_ || !fromRawValue<LayoutController::AppearancePreference>(preference)) {
        return;
    }
    layout_->windowAppearance()->setAppearance(preference);
    if (session_) {
        session_->services().defaults()->setValue(themeKey, preference);
    }
}

void AppearancePane::chooseBotRowHeight(double height) {
    if (!layout_) {
        return;
    }
    layout_->sidebar()->setBotRowHeight(height);
    if (session_) {
        session_->services().defaults()->setValue(botRowHeightKey, layout_->sidebar()->botRowHeight());
    }
}

void AppearancePane::chooseCodeFont(const QString& choice) {
    const auto font = codeFontFromText(choice);
    if (!session_ || !font) {
        return;
    }
    session_->files()->setCodeFontValue(*font);
    session_->services().defaults()->setValue(codeFontKey, choice);
}

void AppearancePane::chooseLayoutMode(const QString& mode) {
    if (layout_ && layout_->modeText() != mode &&
        (mode == QLatin1String("chat") || mode == QLatin1String("ide"))) {
        layout_->toggleMode();
    }
}

void AppearancePane::restore(AppSession& session, LayoutController& layout) {
    const Defaults& defaults = *session.services().defaults();
    const QString theme = defaults.stringValue(themeKey);
    WindowAppearance& appearance = *layout.windowAppearance();
    if (fromRawValue<LayoutController::AppearancePreference>(theme) && theme != appearance.appearanceText()) {
        appearance.setAppearance(theme);
    }
    SidebarLayout& sidebar = *layout.sidebar();
    if (defaults.contains(botRowHeightKey)) {
        const double height = defaults.doubleValue(botRowHeightKey, sidebar.botRowHeight());
        if (height != sidebar.botRowHeight()) {
            sidebar.setBotRowHeight(height);
        }
    }
    if (const auto font = codeFontFromText(defaults.stringValue(codeFontKey))) {
        session.files()->setCodeFontValue(*font);
    }
}

} // namespace mirel::app
