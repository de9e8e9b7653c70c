#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <QSettings>
#include <QString>
#include <QVariant>

#include "Seams/LogEvent.h"

namespace mirel {

// User defaults: small named values under dotted "mirel." keys. Components
// take a Defaults& so tests can hand them an in-memory store; the application
// passes the QSettings-backed one. Implementations accept calls from any
// thread.
class Defaults {
public:
    virtual ~Defaults() = default;

    // The stored value, or an invalid QVariant when the key is absent.
    virtual QVariant value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;

    bool contains(const QString& key) const { return value(key).isValid(); }
    // Typed reads: the fallback when the key is absent or holds no value of
    // that type.
    QString stringValue(const QString& key, const QString& fallback = {}) const;
    bool boolValue(const QString& key, bool fallback) const;
    double doubleValue(const QString& key, double fallback) const;
};

// The application's store: INI at ~/.config/Mirel/Mirel.ini (the user
// config folder under XDG_CONFIG_HOME when set, as it is when the store is
// made). Something other than a regular file in its place (a FIFO, which an
// open would wait on for ever, a socket, a folder) is set aside with a WARN
// "state.set_aside" to `logger` first; when even that fails the values live
// in memory for this run.
class QSettingsDefaults final : public Defaults {
public:
    explicit QSettingsDefaults(std::shared_ptr<LogSink> logger = nullptr);
    // A store on an explicit INI file.
    explicit QSettingsDefaults(const QString& iniPath, std::shared_ptr<LogSink> logger = nullptr);

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    // Writes pending changes to disk now (QSettings otherwise does it later).
    void sync();

private:
    // QSettings is reentrant, not thread-safe: one instance behind a mutex.
    mutable std::mutex lock_;
    std::unique_ptr<QSettings> settings_; // null: the file could not be used
    std::map<QString, QVariant> fallback_;
};

class InMemoryDefaults final : public Defaults {
public:
    InMemoryDefaults() = default;
    explicit InMemoryDefaults(std::map<QString, QVariant> initial) : values_(std::move(initial)) {}

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;

private:
    mutable std::mutex lock_;
    std::map<QString, QVariant> values_;
};

} // namespace mirel
