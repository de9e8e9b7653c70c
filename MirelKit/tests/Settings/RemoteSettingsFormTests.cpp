#include <functional>
#include <memory>

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Logging/InMemoryLogSink.h"
#include "Protocol/JsonReader.h"
#include "Protocol/MirelErrorCode.h"
#include "Settings/RemoteSettingsForm.h"
#include "SettingsTestSupport.h"

using namespace mirel;
using mirel::settings_test::codeOf;
using Kind = RemoteSettingFieldKind;

namespace {

RemoteSettingField field(const QString& id, const QString& section, Kind kind, const QString& value,
                         bool required = false, std::vector<RemoteSettingOption> options = {}) {
    return RemoteSettingField{id, section, "Label " + id, kind, value, required, std::move(options)};
}

std::vector<RemoteSettingField> sampleFields() {
    return {
        field("enabled", "A", Kind::toggle, "true"),
        field("mode", "B", Kind::select, "fast", true, {{"fast", "Fast"}, {"safe", "Safe"}}),
        field("name", "A", Kind::text, "bot", true),
        field("token", "C", Kind::secret, ""),
    };
}

} // namespace

TEST(RemoteSettingsForm, SectionsInOrderOfFirstAppearance) {
    RemoteSettingsFormModel form(sampleFields(), nullptr);
    EXPECT_EQ(form.sections(), (std::vector<QString>{"A", "B", "C"}));
    EXPECT_EQ(form.fields(), sampleFields());
}

TEST(RemoteSettingsForm, PatchHoldsExactlyTheChangedValues) {
    auto sink = std::make_shared<InMemoryLogSink>();
    RemoteSettingsFormModel form(sampleFields(), sink);
    EXPECT_TRUE(form.buildMutationPatch().changes.empty());

    form.updateValue("enabled", "false");
    form.updateValue("enabled", "true"); // changed back: not in the patch
    form.updateValue("name", "bot ");    // a trailing blank is a change, kept as typed
    form.updateValue("token", "s3cr3t-value");
    form.updateValue("mode", "safe");
    const auto patch = form.buildMutationPatch();
    EXPECT_EQ(patch.changes,
              (std::map<QString, QString>{{"name", "bot "}, {"token", "s3cr3t-value"}, {"mode", "safe"}}));
    // Building again yields the same patch: the baseline does not move.
    EXPECT_EQ(form.buildMutationPatch(), patch);
    EXPECT_EQ(form.fields()[2].value, "bot ");
    EXPECT_EQ(form.fields()[2].label, "Label name");
}

TEST(RemoteSettingsForm, ValidationFailsOnTheWholeFormTouchedOrNot) {
    struct Case {
        const char* name;
        std::vector<RemoteSettingField> fields;
        std::function<void(RemoteSettingsFormModel&)> edit;
    };
    const Case cases[] = {
        {"required blank from the start", {field("n", "A", Kind::text, " \n ", true)}, {}},
        {"required set blank",
         {field("n", "A", Kind::secret, "x", true)},
         [](RemoteSettingsFormModel& f) { f.updateValue("n", "\t"); }},
        {"select value is a label, not a value",
         {field("m", "A", Kind::select, "fast", false, {{"fast", "Fast"}})},
         [](RemoteSettingsFormModel& f) { f.updateValue("m", "Fast"); }},
        {"select compares exactly",
         {field("m", "A", Kind::select, "fast", false, {{"fast", "Fast"}})},
         [](RemoteSettingsFormModel& f) { f.updateValue("m", "fast "); }},
        {"select without options", {field("m", "A", Kind::select, "", false)}, {}},
        {"untouched bad field after a good one",
         {field("ok", "A", Kind::text, "x"), field("m", "B", Kind::select, "gone", false, {{"a", "A"}})},
         [](RemoteSettingsFormModel& f) { f.updateValue("ok", "y"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteSettingsFormModel form(c.fields, nullptr);
        if (c.edit) {
            c.edit(form);
        }
        EXPECT_EQ(codeOf([&] { form.buildMutationPatch(); }), MirelErrorCode::invalidParams);
    }
    // Toggles, text and secrets that are not required take any value.
    RemoteSettingsFormModel loose({field("t", "A", Kind::toggle, "maybe"), field("s", "A", Kind::secret, "")},
                                  nullptr);
    EXPECT_TRUE(loose.buildMutationPatch().changes.empty());
}

TEST(RemoteSettingsForm, UpdateLogsIdKindAndSectionButNeverTheValue) {
    auto sink = std::make_shared<InMemoryLogSink>();
    RemoteSettingsFormModel form(sampleFields(), sink);

    EXPECT_EQ(codeOf([&] { form.updateValue("missing", "x"); }), MirelErrorCode::invalidParams);
    EXPECT_TRUE(sink->events().empty());
    EXPECT_EQ(form.fields(), sampleFields());

    form.updateValue("token", "sk-abcdefghijklmnop");
    const auto events = sink->events();
    ASSERT_EQ(events.size(), 1u);
    const auto& e = events[0];
    EXPECT_EQ(e.level, "INFO");
    EXPECT_EQ(e.module, "settings.form");
    EXPECT_EQ(e.event, "field_updated");
    EXPECT_EQ(e.fields, (LogFields{{"fieldID", "token"}, {"kind", "secret"}, {"section", "C"}}));
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$").match(e.ts).hasMatch())
        << e.ts.toStdString();
}

TEST(RemoteSettingsForm, RepeatedFieldIdsAreRefused) {
    EXPECT_EQ(codeOf([] {
                  RemoteSettingsFormModel form(
                      {field("x", "A", Kind::text, "1"), field("x", "B", Kind::text, "2")}, nullptr);
              }),
              MirelErrorCode::invalidParams);
}

TEST(RemoteSettingsForm, JsonRoundTripAndStrictReading) {
    const auto fields = sampleFields();
    const nlohmann::json encoded = fields;
    ASSERT_TRUE(encoded.is_array());
    for (const auto& f : encoded) {
        EXPECT_EQ(f.size(), 7u);
    }
    EXPECT_EQ(encoded[1]["kind"], "select");
    EXPECT_EQ(encoded[1]["options"][1], (nlohmann::json{{"value", "safe"}, {"label", "Safe"}}));
    EXPECT_EQ(encoded[0]["required"], false);
    const auto decoded = nlohmann::json::parse(encoded.dump()).get<std::vector<RemoteSettingField>>();
    EXPECT_EQ(decoded, fields);
    EXPECT_EQ(nlohmann::json(decoded), encoded);

    const auto good = encoded[1];
    struct Bad {
        const char* name;
        std::function<void(nlohmann::json&)> spoil;
    };
    const Bad bads[] = {
        {"missing key", [](nlohmann::json& j) { j.erase("options"); }},
        {"null key", [](nlohmann::json& j) { j["label"] = nullptr; }},
        {"value as bool", [](nlohmann::json& j) { j["value"] = true; }},
        {"required as text", [](nlohmann::json& j) { j["required"] = "true"; }},
        {"unknown kind", [](nlohmann::json& j) { j["kind"] = "slider"; }},
        {"kind with capitals", [](nlohmann::json& j) { j["kind"] = "Toggle"; }},
        {"option without label", [](nlohmann::json& j) { j["options"][0].erase("label"); }},
        {"option not an object", [](nlohmann::json& j) { j["options"][0] = "fast"; }},
    };
    for (const auto& b : bads) {
        SCOPED_TRACE(b.name);
        auto j = good;
        b.spoil(j);
        EXPECT_THROW(j.get<RemoteSettingField>(), JsonReadError);
    }

    const RemoteSettingsPatch patch{{{"a", "1"}, {"b", ""}}};
    const nlohmann::json pj = patch;
    EXPECT_EQ(pj, nlohmann::json::parse(R"({"changes":{"a":"1","b":""}})"));
    EXPECT_EQ(pj.get<RemoteSettingsPatch>(), patch);
    EXPECT_THROW(nlohmann::json::parse(R"({"changes":{"a":1}})").get<RemoteSettingsPatch>(), JsonReadError);
}
