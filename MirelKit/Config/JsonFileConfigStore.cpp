#include "Config/JsonFileConfigStore.h"

#include <QFileInfo>

#include "Persistence/AtomicFile.h"
#include "Protocol/JsonReader.h"

namespace mirel {

namespace {
constexpr qint64 kMaxConfigBytes = 1024 * 1024;
}

JsonFileConfigStore::JsonFileConfigStore(QString fileURL, std::shared_ptr<LogSink> logger)
    : fileURL_(std::move(fileURL)), log_(std::move(logger), QStringLiteral("config.store")) {}

std::optional<QByteArray> JsonFileConfigStore::load() const {
    return readFileCapped(fileURL_, kMaxConfigBytes);
}

void JsonFileConfigStore::save(const QByteArray& bytes) {
    ensureDirectory(QFileInfo(fileURL_).absolutePath(), 0755);
    writeFileAtomically(fileURL_, bytes, 0644);
}

MirelConfig JsonFileConfigStore::loadConfig() const {
    std::optional<QByteArray> bytes;
    try {
        bytes = load();
    } catch (const std::exception&) {
        return MirelConfig::defaultConfig();
    }
    if (!bytes) {
        return MirelConfig::defaultConfig();
    }
    try {
        return MirelConfig::fromJson(
                   parseJsonStrict(std::string_view(bytes->constData(), static_cast<size_t>(bytes->size()))))
            .normalized();
    } catch (const std::exception&) {
        log_.warn(QStringLiteral("corrupted_fallback"),
                  {{QStringLiteral("bytes"), QString::number(bytes->size())}});
        return MirelConfig::defaultConfig();
    }
}

void JsonFileConfigStore::saveConfig(const MirelConfig& config) {
    const auto json = config.normalized().toJson();
    save(QByteArray::fromStdString(json.dump(2, ' ', false, nlohmann::json::error_handler_t::strict)));
}

} // namespace mirel
