#include "Views/VeveDozaFontRegistrar.h"

#include <mutex>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QSet>
#include <QStringList>

#include "Logging/ComponentLogger.h"

namespace mirel::app {

const QString VeveDozaFontRegistrar::family = QStringLiteral("VeveDoza");

namespace {

// ISO-8601 local time with milliseconds and the zone offset.
QString localTimestamp() {
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// Files this process has registered already: Qt would load a second copy of
// the same file, so a repeat is refused here the way a font manager refuses it.
std::mutex registeredMutex;
QSet<QString>& registeredFiles() {
    static QSet<QString> files;
    return files;
}

} // namespace

QString VeveDozaFontRegistrar::locateFont(const QString& fileName, const QString& resourceRoot) {
    const QFileInfo name(fileName);
    const QString base = name.completeBaseName();
    const QString ext = name.suffix();
    if (base.isEmpty() || ext.isEmpty()) {
        return QString();
    }
    const QString file = base + QLatin1Char('.') + ext;
    const QStringList candidates{
        resourceRoot + QLatin1Char('/') + file,
        resourceRoot + QStringLiteral("/Fonts/") + file,
        resourceRoot + QStringLiteral("/Resources/Fonts/") + file,
        resourceRoot + QStringLiteral("/Fonts/") + fileName,
    };
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isFile()) {
            return candidate;
        }
    }
    return QString();
}

void VeveDozaFontRegistrar::registerFonts(const std::shared_ptr<LogSink>& logger) {
    registerFonts(logger, defaultResourceRoot());
}

void VeveDozaFontRegistrar::registerFonts(const std::shared_ptr<LogSink>& logger,
                                          const QString& resourceRoot) {
    const ComponentLogger log(logger, QStringLiteral("font.registrar"));
    struct Face {
        QString file;
        QString fontName;
    };
    const Face faces[] = {
        {QStringLiteral("VeveDoza-Regular.ttf"), QStringLiteral("VeveDoza-Regular")},
        {QStringLiteral("VeveDoza-SemiBold.ttf"), QStringLiteral("VeveDoza-SemiBold")},
    };
    QStringList registered;
    QString registeredFamily;
    for (const Face& face : faces) {
        const QString path = locateFont(face.file, resourceRoot);
        if (path.isEmpty()) {
            log.emitAt(localTimestamp(), QStringLiteral("WARN"), QStringLiteral("register_failed"),
                       {{QStringLiteral("face"), face.file},
                        {QStringLiteral("reason"), QStringLiteral("missing_resource")}});
            continue;
        }
        const QString key = path.startsWith(QLatin1Char(':')) ? path : QFileInfo(path).canonicalFilePath();
        {
            std::lock_guard lock(registeredMutex);
            if (registeredFiles().contains(key)) {
                log.emitAt(localTimestamp(), QStringLiteral("WARN"), QStringLiteral("register_failed"),
                           {{QStringLiteral("face"), face.file},
                            {QStringLiteral("reason"), QStringLiteral("already_registered")}});
                continue;
            }
        }
        const int id = QFontDatabase::addApplicationFont(path);
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            if (id >= 0) {
                QFontDatabase::removeApplicationFont(id);
            }
            log.emitAt(localTimestamp(), QStringLiteral("WARN"), QStringLiteral("register_failed"),
                       {{QStringLiteral("face"), face.file},
                        {QStringLiteral("reason"), QStringLiteral("register_false")}});
            continue;
        }
        {
            std::lock_guard lock(registeredMutex);
            registeredFiles().insert(key);
        }
        // The files carry their own family name; the face names the views ask
        // for are mapped onto it.
        QFont::insertSubstitution(face.fontName, families.first());
        registeredFamily = families.first();
        registered.append(face.file);
    }
    if (registered.isEmpty()) {
        return;
    }
    QFont::insertSubstitution(family, registeredFamily);
    log.emitAt(
        localTimestamp(), QStringLiteral("INFO"), QStringLiteral("registered"),
        {{QStringLiteral("family"), family}, {QStringLiteral("faces"), registered.join(QLatin1Char(','))}});
}

} // namespace mirel::app
