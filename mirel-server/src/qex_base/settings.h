#pragma once

// The settings the application pushes to the runtime ("remote.settings.mutate")
// and its plug-in switches ("plugin/toggle"), each kept in a JSON file of
// its own in the engine's home.

#include <condition_variable>
#include <cstdint>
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

// One JSON object kept in one file: changed on a copy, saved, then kept and
// answered. Changes that arrive while a save is under way are saved
// together by the next one.
class StoredObject {
public:
    // `member` is the key of the object inside the file,
    // {"schemaVersion": 1, member: {...}}.
    StoredObject(std::filesystem::path file, std::string member, logutil::LogSink& log);

    json value() const;
    // Applies `change` to a copy and returns once it is saved; nothing
    // changes when the save fails. Refused when the object would grow beyond
    // kMaxStoredBytes.
    template <class F> std::expected<void, Refusal> update(F&& change);

    // The largest object kept, as compact JSON.
    static constexpr size_t kMaxStoredBytes = 256u * 1024;

private:
    std::expected<void, Refusal> save_and_keep(std::unique_lock<std::mutex>& lock, json next);

    const std::filesystem::path file_;
    const std::string member_;
    bool writable_ = true;
    mutable std::mutex mu_;
    std::condition_variable saved_cv_;
    json value_ = json::object(); // what the file holds
    json pending_;                // every change applied so far
    uint64_t applied_ = 0, saved_ = 0, failed_ = 0;
    std::string failure_;
    bool writing_ = false;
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
    std::unique_lock lock(mu_);
    json next = pending_;
    change(next);
    return save_and_keep(lock, std::move(next));
}

} // namespace mirel_server::qex_base
