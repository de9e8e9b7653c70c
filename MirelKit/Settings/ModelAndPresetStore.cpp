#include "Settings/ModelAndPresetStore.h"

#include <algorithm>
#include <cmath>

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <nlohmann/json.hpp>

#include "Seams/AtomicFile.h"
#include "Seams/FileAside.h"
#include "Seams/TextRules.h"
#include "Protocol/JsonReader.h"
#include "Protocol/MirelErrorCode.h"

namespace mirel {

namespace {

// Far beyond any real list; a larger file is not ours and reads as empty.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

QString stateFile(const char* name) {
    return QDir::homePath() + QStringLiteral("/.mirel/") + QString::fromLatin1(name);
}

QString generatedId(const char* prefix) {
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
}

// The file's array: the entries that decode, in order, and the raw text of
// those that do not. Nothing when the file is missing, unreadable or not a
// JSON array. One entry written by a newer version (or edited by hand) must
// not cost the user the others, nor be lost itself at the next write. A file
// that could not be read whole is noted, so that the first write sets it
// aside before replacing it.
template <typename T> struct LoadedList {
    std::vector<T> list;
    std::vector<std::string> unreadable;
    std::optional<UnreadableFileNote> note;
};

template <typename T, typename Decode> LoadedList<T> readList(const QString& path, Decode decode) {
    LoadedList<T> loaded;
    const auto stamp = FileStamp::of(path);
    const auto unusable = [&](const char* reason) {
        LoadedList<T> none;
        none.note = UnreadableFileNote{stamp, QString::fromLatin1(reason)};
        return none;
    };
    std::optional<QByteArray> bytes;
    try {
        bytes = readFileCapped(path, kMaxFileBytes);
    } catch (const std::exception&) {
        return unusable("unreadable");
    }
    if (!bytes) {
        return {};
    }
    nlohmann::json json;
    try {
        json = parseJsonStrict(std::string_view(bytes->constData(), size_t(bytes->size())));
    } catch (const std::exception&) {
        return unusable("undecodable");
    }
    if (!json.is_array()) {
        return unusable("undecodable");
    }
    loaded.list.reserve(json.size());
    for (const auto& element : json) {
        try {
            T value = decode(JsonReader(element));
            value.isBuiltin = false;
            loaded.list.push_back(std::move(value));
        } catch (const std::exception&) {
            loaded.unreadable.push_back(element.dump());
        }
    }
    if (!loaded.unreadable.empty()) {
        loaded.note = UnreadableFileNote{stamp, QStringLiteral("unreadable_entries:") +
                                                    QString::number(loaded.unreadable.size())};
    }
    return loaded;
}

// Before the first write over a file that could not be read whole, the file
// as it was goes aside beside it. A failure keeps the note for the next try.
void setAsideOnce(const QString& path, std::mutex& lock, std::optional<UnreadableFileNote>& shared,
                  const std::shared_ptr<LogSink>& logger) {
    std::optional<UnreadableFileNote> note;
    {
        std::lock_guard guard(lock);
        note = std::move(shared);
        shared.reset();
    }
    try {
        setAsideIfStillThere(path, note, logger.get(), QStringLiteral("state.store"));
    } catch (...) {
        std::lock_guard guard(lock);
        if (!shared) {
            shared = std::move(note);
        }
        throw;
    }
}

// The kept entries go back after the readable ones, as they were read.
void appendUnreadable(nlohmann::ordered_json& array, const std::vector<std::string>& unreadable) {
    for (const auto& raw : unreadable) {
        array.push_back(nlohmann::ordered_json::parse(raw));
    }
}

// Replaces the file whole in one rename; the old file stays until the new
// one is complete, so a failed write never leaves the user with no list.
void writeList(const QString& path, const nlohmann::ordered_json& array) {
    ensureDirectory(QFileInfo(path).absolutePath());
    const std::string bytes = array.dump();
    writeFileAtomically(path, QByteArray(bytes.data(), qsizetype(bytes.size())), 0644);
}

std::string utf8(const QString& s) {
    return s.toStdString();
}

// The shared upsert of both stores: the stored copy never claims to be
// built in, a blank id gets a fresh one, and an entry with the same id is
// replaced in place. Returns the list to write, taken under the lock.
template <typename T>
std::vector<T> upsertLocked(std::mutex& lock, std::vector<T>& custom, T& value, const char* idPrefix) {
    value.isBuiltin = false;
    if (text::isBlank(value.id)) {
        value.id = generatedId(idPrefix);
    }
    std::lock_guard guard(lock);
    auto it = std::find_if(custom.begin(), custom.end(), [&](const T& e) { return e.id == value.id; });
    if (it != custom.end()) {
        *it = value;
    } else {
        custom.push_back(value);
    }
    return custom;
}

} // namespace

// ---- models

const std::vector<CatalogModel>& ModelCatalogStore::builtins() {
    static const std::vector<CatalogModel> models = [] {
        const QString base = TarnwellService::defaultBaseURL();
        return std::vector<CatalogModel>{
            {"tarnwell-lite", "Tarnwell-M5.1-Lite", "tarnwell", base, "tarnwell-lite",
             ModelAPIProtocol::openaiCompletions, std::nullopt, true},
            {"tarnwell-m5-pro", "Tarnwell-M5-Pro", "tarnwell", base, "tarnwell-m5-pro",
             ModelAPIProtocol::openaiCompletions, std::nullopt, true},
        };
    }();
    return models;
}

QString ModelCatalogStore::defaultURL() {
    return stateFile("models.json");
}

ModelCatalogStore::ModelCatalogStore(QString fileURL, QString serviceBaseURL, std::shared_ptr<LogSink> logger)
    : fileURL_(std::move(fileURL)), serviceBaseURL_(std::move(serviceBaseURL)), logger_(std::move(logger)) {
    auto loaded = readList<CatalogModel>(fileURL_, [this](const JsonReader& r) {
        CatalogModel m;
        m.id = r.requiredString("id");
        m.displayName = r.requiredString("displayName");
        m.provider = r.requiredString("provider");
        m.baseURL = r.optionalString("baseURL").value_or(serviceBaseURL_);
        m.modelId = r.requiredString("modelId");
        if (const auto raw = r.optionalString("apiProtocol")) {
            const auto protocol = fromRawValue<ModelAPIProtocol>(*raw);
            if (!protocol) {
                r.fail("apiProtocol", "unknown wire style");
            }
            m.apiProtocol = *protocol;
        }
        m.apiKeyEnvName = r.optionalString("apiKeyEnvName");
        (void)r.optionalBool("isBuiltin"); // type-checked; always read as false
        return m;
    });
    std::lock_guard guard(lock_);
    custom_ = std::move(loaded.list);
    unreadable_ = std::move(loaded.unreadable);
    unreadableFile_ = std::move(loaded.note);
}

std::vector<CatalogModel> ModelCatalogStore::allModels() const {
    std::vector<CatalogModel> all = builtins();
    for (auto& m : all) {
        m.baseURL = serviceBaseURL_;
    }
    std::lock_guard guard(lock_);
    all.insert(all.end(), custom_.begin(), custom_.end());
    return all;
}

std::vector<QString> ModelCatalogStore::displayNames() const {
    std::vector<QString> names;
    for (const auto& m : allModels()) {
        names.push_back(m.displayName);
    }
    return names;
}

CatalogModel ModelCatalogStore::upsertCustom(CatalogModel model) {
    write(upsertLocked(lock_, custom_, model, "custom-"));
    return model;
}

void ModelCatalogStore::deleteCustom(const QString& id) {
    std::vector<CatalogModel> snapshot;
    {
        std::lock_guard guard(lock_);
        std::erase_if(custom_, [&](const CatalogModel& m) { return m.id == id; });
        snapshot = custom_;
    }
    write(snapshot);
}

void ModelCatalogStore::write(const std::vector<CatalogModel>& snapshot) const {
    auto array = nlohmann::ordered_json::array();
    for (const auto& m : snapshot) {
        nlohmann::ordered_json o;
        o["id"] = utf8(m.id);
        o["displayName"] = utf8(m.displayName);
        o["provider"] = utf8(m.provider);
        o["baseURL"] = utf8(m.baseURL);
        o["modelId"] = utf8(m.modelId);
        o["apiProtocol"] = utf8(rawValue(m.apiProtocol));
        if (m.apiKeyEnvName) {
            o["apiKeyEnvName"] = utf8(*m.apiKeyEnvName);
        }
        o["isBuiltin"] = false;
        array.push_back(std::move(o));
    }
    appendUnreadable(array, unreadable_);
    setAsideOnce(fileURL_, lock_, unreadableFile_, logger_);
    writeList(fileURL_, array);
}

// ---- presets

const std::vector<AgentPreset>& AgentPresetStore::builtins() {
    static const std::vector<AgentPreset> presets{
        {"std", QString::fromUtf8("标准模式"),
         QString::fromUtf8("你是 Mirel，务实、简洁地协助用户完成任务。"), 0.7, "Tarnwell-M5.1-Lite", true},
        {"creative", QString::fromUtf8("创造模式"),
         QString::fromUtf8("你是富有创造力的搭档，鼓励发散并给出多样方案。"), 1.0, "Tarnwell-M5-Pro", true},
        {"strict", QString::fromUtf8("严谨编码"),
         QString::fromUtf8("你是严谨的编码助手，优先正确性、测试与可维护性。"), 0.2, "Tarnwell-M5-Pro", true},
    };
    return presets;
}

QString AgentPresetStore::defaultURL() {
    return stateFile("presets.json");
}

AgentPresetStore::AgentPresetStore(QString fileURL, std::shared_ptr<LogSink> logger)
    : fileURL_(std::move(fileURL)), logger_(std::move(logger)) {
    auto loaded = readList<AgentPreset>(fileURL_, [](const JsonReader& r) {
        AgentPreset p;
        p.id = r.requiredString("id");
        p.name = r.requiredString("name");
        p.systemPrompt = r.requiredString("systemPrompt");
        p.temperature = r.requiredDouble("temperature");
        p.defaultModel = r.requiredString("defaultModel");
        (void)r.requiredBool("isBuiltin"); // must be present; always read as false
        return p;
    });
    std::lock_guard guard(lock_);
    custom_ = std::move(loaded.list);
    unreadable_ = std::move(loaded.unreadable);
    unreadableFile_ = std::move(loaded.note);
}

std::vector<AgentPreset> AgentPresetStore::allPresets() const {
    const auto& builtin = builtins();
    std::vector<AgentPreset> all = builtin;
    std::lock_guard guard(lock_);
    for (const auto& p : custom_) {
        auto place = std::find_if(all.begin(), all.begin() + qsizetype(builtin.size()),
                                  [&](const AgentPreset& b) { return b.id == p.id; });
        if (place != all.begin() + qsizetype(builtin.size())) {
            *place = p;
            continue;
        }
        // A later custom preset with the same id wins, in the first one's place.
        auto earlier = std::find_if(all.begin() + qsizetype(builtin.size()), all.end(),
                                    [&](const AgentPreset& q) { return q.id == p.id; });
        if (earlier != all.end()) {
            *earlier = p;
        } else {
            all.push_back(p);
        }
    }
    return all;
}

AgentPreset AgentPresetStore::upsert(AgentPreset preset) {
    if (!std::isfinite(preset.temperature)) {
        throw MirelError(MirelErrorCode::invalidParams, "temperature must be a finite number");
    }
    write(upsertLocked(lock_, custom_, preset, "preset-"));
    return preset;
}

void AgentPresetStore::deletePreset(const QString& id) {
    std::vector<AgentPreset> snapshot;
    {
        std::lock_guard guard(lock_);
        const auto removed = std::erase_if(custom_, [&](const AgentPreset& p) { return p.id == id; });
        if (removed == 0) {
            throw MirelError(MirelErrorCode::invalidParams, "no custom preset with that id");
        }
        snapshot = custom_;
    }
    write(snapshot);
}

void AgentPresetStore::write(const std::vector<AgentPreset>& snapshot) const {
    auto array = nlohmann::ordered_json::array();
    for (const auto& p : snapshot) {
        nlohmann::ordered_json o;
        o["id"] = utf8(p.id);
        o["name"] = utf8(p.name);
        o["systemPrompt"] = utf8(p.systemPrompt);
        o["temperature"] = p.temperature;
        o["defaultModel"] = utf8(p.defaultModel);
        o["isBuiltin"] = false;
        array.push_back(std::move(o));
    }
    appendUnreadable(array, unreadable_);
    setAsideOnce(fileURL_, lock_, unreadableFile_, logger_);
    writeList(fileURL_, array);
}

} // namespace mirel
