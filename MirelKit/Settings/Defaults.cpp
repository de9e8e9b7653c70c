#include "Settings/Defaults.h"

#include <sys/stat.h>

#include <QFile>
#include <QMetaType>
#include <QStandardPaths>

#include "Seams/FileAside.h"

namespace mirel {

QString Defaults::stringValue(const QString& key, const QString& fallback) const {
    const QVariant v = value(key);
    if (!v.isValid() || !v.canConvert<QString>()) {
        return fallback;
    }
    return v.toString();
}

bool Defaults::boolValue(const QString& key, bool fallback) const {
    const QVariant v = value(key);
    if (!v.isValid()) {
        return fallback;
    }
    if (v.typeId() == QMetaType::Bool) {
        return v.toBool();
    }
    // INI files hand values back as text.
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1")) {
        return true;
    }
    if (text == QLatin1String("false") || text == QLatin1String("0")) {
        return false;
    }
    return fallback;
}

double Defaults::doubleValue(const QString& key, double fallback) const {
    const QVariant v = value(key);
    if (!v.isValid()) {
        return fallback;
    }
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? d : fallback;
}

namespace {

// Qt works out the user config folder once per process, on first use; a
// store follows the environment as it is when the store is made, so that a
// process that moves HOME or XDG_CONFIG_HOME (a test giving each case its
// own home) gets the file under the new folder.
QString userConfigFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

// QSettings opens its file with a plain blocking open: only a regular file
// (or nothing yet) is left in its place, as the other state files are read.
// False when something else is there and cannot be moved.
bool onlyARegularFileAt(const QString& path, const std::shared_ptr<LogSink>& logger) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode)) {
        return true;
    }
    try {
        setFileAsideWithWarning(path, QStringLiteral("not_a_regular_file"), logger.get(),
                                QStringLiteral("state.store"));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::unique_ptr<QSettings> userSettings(const std::shared_ptr<LogSink>& logger) {
    const QString folder = userConfigFolder();
    if (!onlyARegularFileAt(folder + QStringLiteral("/Mirel/Mirel.ini"), logger)) {
        return nullptr;
    }
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Mirel"),
                                       QStringLiteral("Mirel"));
}

std::unique_ptr<QSettings> settingsOn(const QString& path, const std::shared_ptr<LogSink>& logger) {
    if (!onlyARegularFileAt(path, logger)) {
        return nullptr;
    }
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

} // namespace

QSettingsDefaults::QSettingsDefaults(std::shared_ptr<LogSink> logger) : settings_(userSettings(logger)) {}

QSettingsDefaults::QSettingsDefaults(const QString& iniPath, std::shared_ptr<LogSink> logger)
    : settings_(settingsOn(iniPath, logger)) {}

QVariant QSettingsDefaults::value(const QString& key) const {
    std::lock_guard guard(lock_);
    if (!settings_) {
        const auto it = fallback_.find(key);
        return it == fallback_.end() ? QVariant() : it->second;
    }
    return settings_->value(key);
}

void QSettingsDefaults::setValue(const QString& key, const QVariant& value) {
    std::lock_guard guard(lock_);
    if (!settings_) {
        fallback_[key] = value;
        return;
    }
    settings_->setValue(key, value);
}

void QSettingsDefaults::remove(const QString& key) {
    std::lock_guard guard(lock_);
    if (!settings_) {
        fallback_.erase(key);
        return;
    }
    settings_->remove(key);
}

void QSettingsDefaults::sync() {
    std::lock_guard guard(lock_);
    if (settings_) {
        settings_->sync();
    }
}

QVariant InMemoryDefaults::value(const QString& key) const {
    std::lock_guard guard(lock_);
    auto it = values_.find(key);
    return it == values_.end() ? QVariant() : it->second;
}

void InMemoryDefaults::setValue(const QString& key, const QVariant& value) {
    std::lock_guard guard(lock_);
    values_[key] = value;
}

void InMemoryDefaults::remove(const QString& key) {
    std::lock_guard guard(lock_);
    values_.erase(key);
}

} // namespace mirel
