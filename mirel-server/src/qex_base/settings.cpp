#include "qex_base/settings.h"

#include "qex_base/params.h"
#include "qex_base/state_file.h"
#include "text/json_read.h"

namespace mirel_server::qex_base {

namespace {

enum class Type { text, boolean, integer };

struct KnownSetting {
    const char* key;
    Type type;
};

// The settings the general settings pane sends, with their types.
constexpr KnownSetting kKnownSettings[] = {
    {"language", Type::text},
    {"reasoningEffort", Type::text},
    {"approvalPolicy", Type::text},
    {"autoCompaction", Type::boolean},
    {"compactionThreshold", Type::integer},
    {"imageOffload", Type::boolean},
    {"autoSessionTitle", Type::boolean},
};

bool has_type(const json& v, Type t) {
    switch (t) {
    case Type::text:
        return v.is_string();
    case Type::boolean:
        return v.is_boolean();
    case Type::integer:
        return json_read::as_i64(v).has_value();
    }
    return false;
}

const char* type_word(Type t) {
    switch (t) {
    case Type::text:
        return "a string";
    case Type::boolean:
        return "a boolean";
    case Type::integer:
        return "a whole 64-bit integer";
    }
    return "a value";
}

} // namespace

StoredObject::StoredObject(std::filesystem::path file, std::string member, logutil::LogSink& log)
    : file_(std::move(file)), member_(std::move(member)) {
    const auto check = [&](const json& v) -> std::expected<void, std::string> {
        auto r = schema_1_reader(v);
        if (!r) {
            return std::unexpected(r.error());
        }
        auto obj = r->required_object(member_);
        if (!obj) {
            return std::unexpected(obj.error());
        }
        return {};
    };
    StateFileRead read = read_state_file(file_, check, log, kSettingsModule);
    writable_ = read.writable;
    if (read.value) {
        value_ = (*read.value)[member_];
    }
    pending_ = value_;
}

json StoredObject::value() const {
    std::lock_guard lock(mu_);
    return value_;
}

std::expected<void, Refusal> StoredObject::save_and_keep(std::unique_lock<std::mutex>& lock, json next) {
    if (!writable_) {
        return std::unexpected(
            Refusal{ErrorCode::RuntimeCrashed,
                    "the file " + file_.filename().string() + " could not be set aside; not changed"});
    }
    if (next.dump().size() > kMaxStoredBytes) {
        return std::unexpected(
            Refusal{ErrorCode::InvalidParams,
                    "the " + member_ + " would exceed " + std::to_string(kMaxStoredBytes) + " bytes"});
    }
    pending_ = std::move(next);
    const uint64_t mine = ++applied_;
    for (;;) {
        if (saved_ >= mine) {
            return {};
        }
        if (failed_ >= mine) {
            return std::unexpected(Refusal{ErrorCode::RuntimeCrashed, "could not be saved: " + failure_});
        }
        if (writing_) {
            saved_cv_.wait(lock);
            continue;
        }
        writing_ = true;
        json batch = pending_;
        const uint64_t upto = applied_;
        lock.unlock();
        auto w = write_state_file(file_, {{"schemaVersion", 1}, {member_, batch}});
        lock.lock();
        writing_ = false;
        if (w) {
            saved_ = upto;
            value_ = std::move(batch);
        } else {
            failed_ = applied_;
            failure_ = w.error();
            pending_ = value_;
        }
        saved_cv_.notify_all();
    }
}

RuntimeSettings::RuntimeSettings(const std::filesystem::path& home, logutil::LogSink& log)
    : settings_(home / kSettingsFileName, "settings", log),
      plugins_(home / kPluginsFileName, "plugins", log) {}

std::shared_ptr<RuntimeSettings> RuntimeSettings::open(const std::filesystem::path& home,
                                                       logutil::LogSink& log) {
    return std::shared_ptr<RuntimeSettings>(new RuntimeSettings(home, log));
}

std::expected<json, Refusal> RuntimeSettings::mutate(const json& params) {
    auto r = params_reader(params);
    if (!r) {
        return std::unexpected(Refusal{ErrorCode::InvalidParams, r.error()});
    }
    auto patch = r->required_object("patch");
    if (!patch) {
        return std::unexpected(Refusal{ErrorCode::InvalidParams, patch.error()});
    }
    for (const auto& known : kKnownSettings) {
        auto it = (*patch)->find(known.key);
        if (it != (*patch)->end() && !it->is_null() && !has_type(*it, known.type)) {
            return std::unexpected(
                Refusal{ErrorCode::InvalidParams,
                        std::string("patch.") + known.key + ": expected " + type_word(known.type)});
        }
    }
    if (auto why = beyond_bounds(**patch)) {
        return std::unexpected(Refusal{ErrorCode::InvalidParams, "patch." + *why});
    }
    const json& p = **patch;
    if (auto saved = settings_.update([&](json& s) { s.merge_patch(p); }); !saved) {
        return std::unexpected(saved.error());
    }
    return json::object();
}

std::expected<json, Refusal> RuntimeSettings::toggle_plugin(const json& params) {
    auto r = params_reader(params);
    if (!r) {
        return std::unexpected(Refusal{ErrorCode::InvalidParams, r.error()});
    }
    if (auto why = beyond_bounds(params)) {
        return std::unexpected(Refusal{ErrorCode::InvalidParams, *why});
    }
    auto id = required_text(*r, "id", "id is required");
    auto enabled = r->required_bool("enabled");
    if (auto e = first_error(id, enabled)) {
        return std::unexpected(Refusal{ErrorCode::InvalidParams, *e});
    }
    if (auto saved = plugins_.update([&](json& p) { p[*id] = *enabled; }); !saved) {
        return std::unexpected(saved.error());
    }
    return json{{"ok", true}};
}

} // namespace mirel_server::qex_base
