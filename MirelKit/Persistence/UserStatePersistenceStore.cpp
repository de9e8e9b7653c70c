#include "Persistence/UserStatePersistenceStore.h"

#include <stdexcept>

#include <QDir>

#include "Seams/AtomicFile.h"
#include "Seams/FileAside.h"
#include "Protocol/JsonReader.h"

namespace mirel {

namespace {

using nlohmann::json;

// State files are small; anything larger is not one of ours and reads as
// unreadable rather than being pulled into memory.
constexpr qint64 kMaxStateFileBytes = 16 * 1024 * 1024;

QString child(const QString& dir, const char* name) {
    return QDir::cleanPath(dir + QLatin1Char('/') + QLatin1String(name));
}

json parseBytes(const QByteArray& bytes) {
    return parseJsonStrict(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

QByteArray indented(const json& value) {
    return QByteArray::fromStdString(value.dump(2, ' ', false, json::error_handler_t::strict));
}

std::map<QString, QString> decodeTextMap(const json& value) {
    if (!value.is_object()) {
        throw JsonReadError("expected an object");
    }
    std::map<QString, QString> out;
    for (const auto& [key, v] : value.items()) {
        if (!v.is_string()) {
            throw JsonReadError(key + ": expected a string");
        }
        out.emplace(QString::fromStdString(key), QString::fromStdString(v.get<std::string>()));
    }
    return out;
}

json encodeTextMap(const std::map<QString, QString>& map) {
    json out = json::object();
    for (const auto& [k, v] : map) {
        out[k.toStdString()] = v.toStdString();
    }
    return out;
}

std::vector<QString> decodeTextArray(const json& value, const char* what) {
    if (!value.is_array()) {
        throw JsonReadError(std::string(what) + ": expected an array");
    }
    std::vector<QString> out;
    out.reserve(value.size());
    for (const auto& v : value) {
        if (!v.is_string()) {
            throw JsonReadError(std::string(what) + ": expected strings");
        }
        out.push_back(QString::fromStdString(v.get<std::string>()));
    }
    return out;
}

json encodeTextArray(const std::vector<QString>& list) {
    json out = json::array();
    for (const auto& s : list) {
        out.push_back(s.toStdString());
    }
    return out;
}

std::vector<PersistedWorkspaceEntry> decodeWorkspaces(const json& value) {
    if (!value.is_array()) {
        throw JsonReadError("expected an array");
    }
    std::vector<PersistedWorkspaceEntry> out;
    for (const auto& row : value) {
        JsonReader r(row, "workspace");
        out.push_back({r.requiredString("id"), r.requiredString("name"), r.requiredString("path")});
    }
    return out;
}

PersistedBotTagsState decodeBotTags(const json& value) {
    JsonReader r(value, "bot_tags");
    PersistedBotTagsState out;
    out.customTags = r.requiredStringArray("customTags");
    for (const auto& [bot, tags] : r.requiredObject("botTags").items()) {
        out.botTags.emplace(QString::fromStdString(bot), decodeTextArray(tags, "botTags"));
    }
    return out;
}

std::vector<QString> optionalTextArray(const JsonReader& r, const char* key) {
    auto v = r.optionalStringArray(key);
    return v ? std::move(*v) : std::vector<QString>{};
}

PersistedUIState decodeUIState(const json& value) {
    JsonReader r(value, "ui_state");
    PersistedUIState out;
    out.openFileIDs = optionalTextArray(r, "openFileIDs");
    out.selectedFileID = r.optionalString("selectedFileID");
    out.expandedIDs = optionalTextArray(r, "expandedIDs");
    if (const json* tabs = r.optionalArray("inspectorTabs")) {
        for (const auto& tab : *tabs) {
            JsonReader t(tab, "inspectorTabs");
            out.inspectorTabs.push_back({t.requiredString("id"), t.requiredString("kind"),
                                         t.requiredString("title"), t.optionalString("fileID")});
        }
    }
    out.activeInspectorID = r.optionalString("activeInspectorID").value_or(QString());
    out.previewMode = r.optionalString("previewMode").value_or(QStringLiteral("rendered"));
    if (const json* acks = r.optionalObject("acknowledgedMessageIDByBot")) {
        out.acknowledgedMessageIDByBot = decodeTextMap(*acks);
    }
    out.pinnedBotIDs = optionalTextArray(r, "pinnedBotIDs");
    out.currentBotID = r.optionalString("currentBotID");
    return out;
}

json encodeUIState(const PersistedUIState& s) {
    json out = json::object();
    out["openFileIDs"] = encodeTextArray(s.openFileIDs);
    if (s.selectedFileID) {
        out["selectedFileID"] = s.selectedFileID->toStdString();
    }
    out["expandedIDs"] = encodeTextArray(s.expandedIDs);
    json tabs = json::array();
    for (const auto& t : s.inspectorTabs) {
        json tab = {
            {"id", t.id.toStdString()}, {"kind", t.kind.toStdString()}, {"title", t.title.toStdString()}};
        if (t.fileID) {
            tab["fileID"] = t.fileID->toStdString();
        }
        tabs.push_back(std::move(tab));
    }
    out["inspectorTabs"] = std::move(tabs);
    out["activeInspectorID"] = s.activeInspectorID.toStdString();
    out["previewMode"] = s.previewMode.toStdString();
    out["acknowledgedMessageIDByBot"] = encodeTextMap(s.acknowledgedMessageIDByBot);
    out["pinnedBotIDs"] = encodeTextArray(s.pinnedBotIDs);
    if (s.currentBotID) {
        out["currentBotID"] = s.currentBotID->toStdString();
    }
    return out;
}

} // namespace

UserStatePersistenceStore::UserStatePersistenceStore(const QString& baseDir, int64_t maxMessagesPerSession,
                                                     std::shared_ptr<LogSink> logger)
    : baseDir_(baseDir), workspacesFileURL_(child(baseDir, "workspaces.json")),
      botNamesFileURL_(child(baseDir, "bot-names.json")),
      botColorsFileURL_(child(baseDir, "bot-colors.json")), botTagsFileURL_(child(baseDir, "bot-tags.json")),
      botWorkspacesFileURL_(child(baseDir, "bot-workspaces.json")),
      uiStateFileURL_(child(baseDir, "ui-state.json")), transcriptsDirURL_(child(baseDir, "transcripts")),
      maxMessagesPerSession_(maxMessagesPerSession < 1 ? 1 : maxMessagesPerSession),
      log_(std::move(logger), QStringLiteral("state.store")) {}

std::optional<QByteArray> UserStatePersistenceStore::readWhole(const QString& path) const {
    try {
        return readFileCapped(path, kMaxStateFileBytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void UserStatePersistenceStore::emitCorrupt(const QString& kind, qint64 bytes) const {
    log_.warn(QStringLiteral("state.corrupt"),
              {{QStringLiteral("kind"), kind}, {QStringLiteral("bytes"), QString::number(bytes)}});
}

void UserStatePersistenceStore::writeAtomic0600(const QByteArray& bytes, const QString& path) const {
    // The temporary file is created 0600, so the content is never readable
    // by others, not even between the write and the rename.
    writeFileAtomically(path, bytes, 0600);
}

void UserStatePersistenceStore::saveStateFile(const QString& path, const QByteArray& bytes,
                                              const std::function<void(const json&)>& decode) const {
    ensureDirectory(baseDir_, 0700);
    // A file a load could not read is never written over: it goes aside
    // first, so what the user had is still there to recover.
    std::optional<QString> reason;
    try {
        if (const auto old = readFileCapped(path, kMaxStateFileBytes)) {
            try {
                decode(parseBytes(*old));
            } catch (const std::exception&) {
                reason = QStringLiteral("undecodable");
            }
        }
    } catch (const std::exception&) {
        reason = QStringLiteral("unreadable");
    }
    if (reason) {
        setFileAsideWithWarning(path, *reason, log_.sink().get(), log_.module());
    }
    writeAtomic0600(bytes, path);
}

namespace {

// Missing or unreadable → fallback silently; present but undecodable →
// fallback after one warning. The file itself is never touched.
template <typename T, typename Decode, typename OnCorrupt>
T decodeOr(const std::optional<QByteArray>& bytes, T fallback, Decode decode, OnCorrupt onCorrupt) {
    if (!bytes) {
        return fallback;
    }
    try {
        return decode(parseBytes(*bytes));
    } catch (const std::exception&) {
        onCorrupt(bytes->size());
        return fallback;
    }
}

} // namespace

std::vector<PersistedWorkspaceEntry> UserStatePersistenceStore::loadWorkspaces() const {
    return decodeOr(readWhole(workspacesFileURL_), std::vector<PersistedWorkspaceEntry>{}, decodeWorkspaces,
                    [this](qint64 n) { emitCorrupt(QStringLiteral("workspaces"), n); });
}

void UserStatePersistenceStore::saveWorkspaces(const std::vector<PersistedWorkspaceEntry>& entries) const {
    json rows = json::array();
    for (const auto& e : entries) {
        rows.push_back(
            {{"id", e.id.toStdString()}, {"name", e.name.toStdString()}, {"path", e.path.toStdString()}});
    }
    saveStateFile(workspacesFileURL_, indented(rows), decodeWorkspaces);
}

std::map<QString, QString> UserStatePersistenceStore::loadBotNames() const {
    return decodeOr(readWhole(botNamesFileURL_), std::map<QString, QString>{}, decodeTextMap,
                    [this](qint64 n) { emitCorrupt(QStringLiteral("bot_names"), n); });
}

void UserStatePersistenceStore::saveBotNames(const std::map<QString, QString>& names) const {
    saveStateFile(botNamesFileURL_, indented(encodeTextMap(names)), decodeTextMap);
}

std::map<QString, QString> UserStatePersistenceStore::loadBotColors() const {
    return decodeOr(readWhole(botColorsFileURL_), std::map<QString, QString>{}, decodeTextMap,
                    [this](qint64 n) { emitCorrupt(QStringLiteral("bot_colors"), n); });
}

void UserStatePersistenceStore::saveBotColors(const std::map<QString, QString>& colors) const {
    saveStateFile(botColorsFileURL_, indented(encodeTextMap(colors)), decodeTextMap);
}

PersistedBotTagsState UserStatePersistenceStore::loadBotTags() const {
    return decodeOr(readWhole(botTagsFileURL_), PersistedBotTagsState{}, decodeBotTags,
                    [this](qint64 n) { emitCorrupt(QStringLiteral("bot_tags"), n); });
}

void UserStatePersistenceStore::saveBotTags(const PersistedBotTagsState& tags) const {
    json botTags = json::object();
    for (const auto& [bot, list] : tags.botTags) {
        botTags[bot.toStdString()] = encodeTextArray(list);
    }
    json out = {{"customTags", encodeTextArray(tags.customTags)}, {"botTags", std::move(botTags)}};
    saveStateFile(botTagsFileURL_, indented(out), decodeBotTags);
}

std::map<QString, QString> UserStatePersistenceStore::loadBotWorkspaces() const {
    return decodeOr(readWhole(botWorkspacesFileURL_), std::map<QString, QString>{}, decodeTextMap,
                    [this](qint64 n) { emitCorrupt(QStringLiteral("bot_workspaces"), n); });
}

void UserStatePersistenceStore::saveBotWorkspaces(const std::map<QString, QString>& workspaces) const {
    saveStateFile(botWorkspacesFileURL_, indented(encodeTextMap(workspaces)), decodeTextMap);
}

std::optional<PersistedUIState> UserStatePersistenceStore::loadUIState() const {
    return decodeOr(
        readWhole(uiStateFileURL_), std::optional<PersistedUIState>(),
        [](const json& v) { return std::optional<PersistedUIState>(decodeUIState(v)); },
        [this](qint64 n) { emitCorrupt(QStringLiteral("ui_state"), n); });
}

void UserStatePersistenceStore::saveUIState(const PersistedUIState& state) const {
    saveStateFile(uiStateFileURL_, indented(encodeUIState(state)), decodeUIState);
}

} // namespace mirel
