#pragma once

#include <QStringList>

namespace mirel::app {

// Qt's own texts (the buttons of its dialogs, the menus of its text fields)
// in the language of the app's texts, from the translations installed with
// Qt. Once per process; later calls change nothing. Returns the catalogues
// loaded (none when the translations are not installed: Qt's texts then stay
// English and nothing else changes).
QStringList installQtTranslations();

// The language of the app's own texts.
inline constexpr const char* uiLanguage = "zh_CN";

} // namespace mirel::app
