#include "Views/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace mirel::app {

QStringList installQtTranslations() {
    static const QStringList loaded = [] {
        QStringList names;
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        const QLocale language{QString::fromLatin1(uiLanguage)};
        // qtbase: the standard buttons and text menus; qtdeclarative: Qt
        // Quick's own dialogs.
        for (const char* catalogue : {"qtbase", "qtdeclarative"}) {
            auto* translator = new QTranslator(QCoreApplication::instance());
            if (translator->load(language, QString::fromLatin1(catalogue), QStringLiteral("_"), folder) &&
                QCoreApplication::installTranslator(translator)) {
                names.append(QString::fromLatin1(catalogue));
            } else {
                delete translator;
            }
        }
        return names;
    }();
    return loaded;
}

} // namespace mirel::app
