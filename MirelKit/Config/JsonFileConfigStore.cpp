#include "Config/JsonFileConfigStore.h"

#include <QFileInfo>

#include "Seams/AtomicFile.h"
#include "Seams/FolderLock.h"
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

std::optional<MirelConfig> JsonFileConfigStore::readStored() const {
    try {
        auto bytes = load();
        if (!bytes) {
            return std::nullopt;
        }
        return MirelConfig::fromJson(
            parseJsonStrict(std::string_view(bytes->constData(), static_cast<size_t>(bytes->size()))));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

MirelConfig JsonFileConfigStore::loadConfig() const {
    const MirelConfig config = loadConfigUnremembered();
    std::lock_guard guard(lock_);
    base_ = config;
    return config;
}

MirelConfig JsonFileConfigStore::loadConfigUnremembered() const {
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
    const MirelConfig wanted = config.normalized();
    const QString folder = QFileInfo(fileURL_).absolutePath();
    ensureDirectory(folder, 0755);
    FolderLock folderLock(folder);
    std::optional<MirelConfig> base;
    {
        std::lock_guard guard(lock_);
        base = base_;
    }
    MirelConfig merged = wanted;
    const auto current = readStored();
    if (base && current) {
        // Keep what another holder changed; take what this caller changed.
        merged = current->normalized();
        if (wanted.theme != base->theme) {
            merged.theme = wanted.theme;
        }
        if (wanted.rowHeight != base->rowHeight) {
            merged.rowHeight = wanted.rowHeight;
        }
        if (wanted.codeFont != base->codeFont) {
            merged.codeFont = wanted.codeFont;
        }
        if (wanted.defaultLayout != base->defaultLayout) {
            merged.defaultLayout = wanted.defaultLayout;
        }
        if (wanted.activeEngine != base->activeEngine) {
            merged.activeEngine = wanted.activeEngine;
        }
    }
    const auto json = merged.toJson();
    save(QByteArray::fromStdString(json.dump(2, ' ', false, nlohmann::json::error_handler_t::strict)));
    std::lock_guard guard(lock_);
    base_ = merged;
}

} // namespace mirel
