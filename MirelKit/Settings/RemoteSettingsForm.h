#pragma once

#include <map>
#include <memory>
#include <vector>

#include <QString>
#include <nlohmann/json.hpp>

#include "Logging/ComponentLogger.h"
#include "Protocol/WireEnum.h"

namespace mirel {

// How a remote setting is edited.
enum class RemoteSettingFieldKind { toggle, select, text, secret };

template <> struct EnumTexts<RemoteSettingFieldKind> {
    static constexpr std::string_view name = "field kind";
    static constexpr std::array<EnumText<RemoteSettingFieldKind>, 4> cases{{
        {RemoteSettingFieldKind::toggle, "toggle"},
        {RemoteSettingFieldKind::select, "select"},
        {RemoteSettingFieldKind::text, "text"},
        {RemoteSettingFieldKind::secret, "secret"},
    }};
};

// One choice of a `select` field.
struct RemoteSettingOption {
    QString value;
    QString label;

    friend bool operator==(const RemoteSettingOption&, const RemoteSettingOption&) = default;
};

// One setting as another party describes it. Values are always text.
struct RemoteSettingField {
    QString id;
    QString section;
    QString label;
    RemoteSettingFieldKind kind = RemoteSettingFieldKind::text;
    QString value;
    bool required = false;
    std::vector<RemoteSettingOption> options;

    friend bool operator==(const RemoteSettingField&, const RemoteSettingField&) = default;
};

// The changed values of a form, by field id.
struct RemoteSettingsPatch {
    std::map<QString, QString> changes;

    friend bool operator==(const RemoteSettingsPatch&, const RemoteSettingsPatch&) = default;
};

// JSON forms. Every key is written and required on reading; a missing key, a
// wrong type or an unknown kind throws JsonReadError.
void to_json(nlohmann::json& j, const RemoteSettingOption& option);
void from_json(const nlohmann::json& j, RemoteSettingOption& option);
void to_json(nlohmann::json& j, const RemoteSettingField& field);
void from_json(const nlohmann::json& j, RemoteSettingField& field);
void to_json(nlohmann::json& j, const RemoteSettingsPatch& patch);
void from_json(const nlohmann::json& j, RemoteSettingsPatch& patch);

// The editing model of a remote settings form: remembers the starting
// values, takes edits one field at a time, validates the whole form and
// yields a patch of what changed. Used from one thread at a time.
class RemoteSettingsFormModel {
public:
    // Field ids must be unique: a list that repeats one is refused with
    // invalidParams, since a patch keyed by id could not say which field
    // changed.
    RemoteSettingsFormModel(std::vector<RemoteSettingField> fields, std::shared_ptr<LogSink> logger);

    const std::vector<RemoteSettingField>& fields() const { return fields_; }
    // Distinct section names in order of first appearance.
    std::vector<QString> sections() const;

    // Stores the value as given (no trimming, no check against the kind);
    // invalidParams for an unknown id. Logs the id, kind and section, never
    // the value.
    void updateValue(const QString& fieldID, const QString& newValue);

    // Checks every field (a required value must not be blank; a select value
    // must be one of its option values) and returns the values that differ
    // from the starting ones; invalidParams on the first failing field. The
    // form is not changed.
    RemoteSettingsPatch buildMutationPatch() const;

private:
    std::vector<RemoteSettingField> fields_;
    std::map<QString, QString> baseline_;
    ComponentLogger logger_;
};

} // namespace mirel
