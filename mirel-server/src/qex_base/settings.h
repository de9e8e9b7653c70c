#pragma once

// The settings the application pushes to the runtime ("remote.settings.mutate")
// and its plug-in switches ("plugin/toggle"), each kept in a JSON file of
// its own in the engine's home.

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "log/logutil.h"
#include "qex_base/params.h"

namespace mirel_server::qex_base {

using nlohmann::json;

inline constexpr const char* kSettingsFileName = "remote-settings.json";
inline constexpr const char* kPluginsFileName = "plugins.json";
inline constexpr const char* kSettingsModule = "qex.settings";

// One JSON object kept in one file: changed on a copy, saved, then kept.
class StoredObject {
public:
    // `member` is the key of the object inside the file,
    // {"schemaVersion": 1, member: {...}}.
    StoredObject(std::filesystem::path file, std::string member, logutil::LogSink& log);

    json value() const;
    // Applies `change` to a copy and saves it; nothing changes when the save fails.
    template <class F> std::expected<void, Refusal> update(F&& change);

private:
    std::expected<void, Refusal> save_and_keep(json next);

    const std::filesystem::path file_;
    const std::string member_;
    bool writable_ = true;
    mutable std::mutex mu_;
    json value_ = json::object();
};

class RuntimeSettings {
public:
    static std::shared_ptr<RuntimeSettings> open(const std::filesystem::path& home, logutil::LogSink& log);

    // "remote.settings.mutate" {patch}: the patch (an object) merged into the
    // stored settings; the seven settings the application sends must have
    // their own types, any other key is kept as given; a null removes a key.
    std::expected<json, Refusal> mutate(const json& params);
    // "plugin/toggle" {id, enabled}: the switch stored under its id.
    std::expected<json, Refusal> toggle_plugin(const json& params);

    json settings() const { return settings_.value(); }
    json plugins() const { return plugins_.value(); }

private:
    RuntimeSettings(const std::filesystem::path& home, logutil::LogSink& log);

    StoredObject settings_;
    StoredObject plugins_;
};

template <class F> std::expected<void, Refusal> StoredObject::update(F&& change) {
    std::lock_guard lock(mu_);
    json next = value_;
    change(next);
    return save_and_keep(std::move(next));
}

} // namespace mirel_server::qex_base
