#include "Settings/Defaults.h"

#include <QMetaType>
#include <QStandardPaths>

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
std::unique_ptr<QSettings> userSettings() {
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Mirel"),
                                       QStringLiteral("Mirel"));
}

} // namespace

QSettingsDefaults::QSettingsDefaults() : settings_(userSettings()) {}

QSettingsDefaults::QSettingsDefaults(const QString& iniPath)
    : settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

QVariant QSettingsDefaults::value(const QString& key) const {
    std::lock_guard guard(lock_);
    return settings_->value(key);
}

void QSettingsDefaults::setValue(const QString& key, const QVariant& value) {
    std::lock_guard guard(lock_);
    settings_->setValue(key, value);
}

void QSettingsDefaults::remove(const QString& key) {
    std::lock_guard guard(lock_);
    settings_->remove(key);
}

void QSettingsDefaults::sync() {
    std::lock_guard guard(lock_);
    settings_->sync();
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
