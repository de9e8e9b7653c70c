#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <QString>

#include "Config/ConfigStore.h"
#include "Config/MirelConfig.h"
#include "Logging/ComponentLogger.h"

namespace mirel {

// One MirelConfig in one JSON file; every load reads the file again.
// Preferences are not secrets, so the file keeps the usual 0644 (in a folder
// made 0755 when missing); it is replaced atomically.
//
// Two holders of the file (two settings panels) must not undo each other: the
// store remembers the record it last loaded or saved, and saveConfig writes
// only the fields the caller changed from it over what the file holds now,
// re-read under a folder lock.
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
    // The record as decoded (not normalised); nullopt when missing or not a
    // valid configuration. Logs nothing.
    std::optional<MirelConfig> readStored() const;
    MirelConfig loadConfigUnremembered() const;

    QString fileURL_;
    ComponentLogger log_;
    mutable std::mutex lock_;
    mutable std::optional<MirelConfig> base_; // what this store last handed out or wrote
};

} // namespace mirel
