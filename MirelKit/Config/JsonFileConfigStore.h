#pragma once

#include <memory>

#include <QString>

#include "Config/ConfigStore.h"
#include "Config/MirelConfig.h"
#include "Logging/ComponentLogger.h"

namespace mirel {

// One MirelConfig in one JSON file. Keeps nothing in memory; every load reads
// the file again. Preferences are not secrets, so the file keeps the usual
// 0644 (in a folder made 0755 when missing); it is replaced atomically.
class JsonFileConfigStore final : public ConfigStore {
public:
    JsonFileConfigStore(QString fileURL, std::shared_ptr<LogSink> logger);

    const QString& fileURL() const { return fileURL_; }

    // nullopt when nothing exists at fileURL(); throws std::runtime_error
    // when it cannot be read.
    std::optional<QByteArray> load() const override;
    // Creates the folder and replaces the file; throws std::runtime_error.
    void save(const QByteArray& bytes) override;

    // Never fails: the default record for a missing or unreadable file, and
    // for an undecodable one after WARN "config.store" "corrupted_fallback"
    // {"bytes"}. The values read are normalised.
    MirelConfig loadConfig() const;
    // Normalises, writes indented JSON with sorted keys; throws on failure.
    void saveConfig(const MirelConfig& config);

private:
    QString fileURL_;
    ComponentLogger log_;
};

} // namespace mirel
