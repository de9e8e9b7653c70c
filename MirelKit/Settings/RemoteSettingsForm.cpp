#include "Settings/RemoteSettingsForm.h"

#include <algorithm>

#include "Seams/TextRules.h"
#include "Protocol/JsonReader.h"
#include "Protocol/MirelErrorCode.h"

namespace mirel {

namespace {

RemoteSettingOption readOption(const nlohmann::json& j, const std::string& context) {
    JsonReader r(j, context);
    return RemoteSettingOption{r.requiredString("value"), r.requiredString("label")};
}

} // namespace

void to_json(nlohmann::json& j, const RemoteSettingOption& option) {
    j = nlohmann::json{{"value", option.value}, {"label", option.label}};
}

void from_json(const nlohmann::json& j, RemoteSettingOption& option) {
    option = readOption(j, "option");
}

void to_json(nlohmann::json& j, const RemoteSettingField& field) {
    j = nlohmann::json{{"id", field.id},          {"section", field.section}, {"label", field.label},
                       {"kind", field.kind},      {"value", field.value},     {"required", field.required},
                       {"options", field.options}};
}

void from_json(const nlohmann::json& j, RemoteSettingField& field) {
    JsonReader r(j, "field");
    RemoteSettingField f;
    f.id = r.requiredString("id");
    f.section = r.requiredString("section");
    f.label = r.requiredString("label");
    f.kind = r.requiredEnum<RemoteSettingFieldKind>("kind");
    f.value = r.requiredString("value");
    f.required = r.requiredBool("required");
    const auto& options = r.requiredArray("options");
    for (size_t i = 0; i < options.size(); ++i) {
        f.options.push_back(readOption(options[i], "field.options[" + std::to_string(i) + "]"));
    }
    field = std::move(f);
}

void to_json(nlohmann::json& j, const RemoteSettingsPatch& patch) {
    auto changes = nlohmann::json::object();
    for (const auto& [id, value] : patch.changes) {
        changes[id.toStdString()] = value;
    }
    j = nlohmann::json{{"changes", changes}};
}

void from_json(const nlohmann::json& j, RemoteSettingsPatch& patch) {
    JsonReader r(j, "patch");
    RemoteSettingsPatch p;
    for (const auto& [id, value] : r.requiredObject("changes").items()) {
        if (!value.is_string()) {
            throw JsonReadError("patch.changes." + id + ": expected a string");
        }
        p.changes[QString::fromStdString(id)] = QString::fromStdString(value.get<std::string>());
    }
    patch = std::move(p);
}

RemoteSettingsFormModel::RemoteSettingsFormModel(std::vector<RemoteSettingField> fields,
                                                 std::shared_ptr<LogSink> logger)
    : fields_(std::move(fields)), logger_(std::move(logger), QStringLiteral("settings.form")) {
    for (const auto& f : fields_) {
        if (!baseline_.emplace(f.id, f.value).second) {
            throw MirelError(MirelErrorCode::invalidParams, "duplicate field id " + f.id.toStdString());
        }
    }
}

std::vector<QString> RemoteSettingsFormModel::sections() const {
    std::vector<QString> out;
    for (const auto& f : fields_) {
        if (std::find(out.begin(), out.end(), f.section) == out.end()) {
            out.push_back(f.section);
        }
    }
    return out;
}

void RemoteSettingsFormModel::updateValue(const QString& fieldID, const QString& newValue) {
    auto it = std::find_if(fields_.begin(), fields_.end(),
                           [&](const RemoteSettingField& f) { return f.id == fieldID; });
    if (it == fields_.end()) {
        throw MirelError(MirelErrorCode::invalidParams, "unknown field id");
    }
    it->value = newValue;
    logger_.info(QStringLiteral("field_updated"), {{QStringLiteral("fieldID"), it->id},
                                                   {QStringLiteral("kind"), rawValue(it->kind)},
                                                   {QStringLiteral("section"), it->section}});
}

RemoteSettingsPatch RemoteSettingsFormModel::buildMutationPatch() const {
    RemoteSettingsPatch patch;
    for (const auto& f : fields_) {
        if (f.required && text::isBlank(f.value)) {
            throw MirelError(MirelErrorCode::invalidParams, "a required field is blank");
        }
        if (f.kind == RemoteSettingFieldKind::select &&
            std::none_of(f.options.begin(), f.options.end(),
                         [&](const RemoteSettingOption& o) { return o.value == f.value; })) {
            throw MirelError(MirelErrorCode::invalidParams, "a choice is not among its options");
        }
        const auto base = baseline_.find(f.id);
        if (base != baseline_.end() && base->second == f.value) {
            continue;
        }
        patch.changes[f.id] = f.value;
    }
    return patch;
}

} // namespace mirel
