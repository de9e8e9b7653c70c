#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "Seams/FileAside.h"
#include "Settings/QexProviderCatalog.h"
#include "Settings/TarnwellService.h"

namespace mirel {

// A model the user can pick: one of the two built-in Tarnwell models or one
// the user added.
struct CatalogModel {
    QString id;
    QString displayName; // also the key by which a selection names the model
    QString provider;    // a QexProviderCatalog row id
    QString baseURL;
    QString modelId;
    ModelAPIProtocol apiProtocol = ModelAPIProtocol::openaiCompletions;
    std::optional<QString> apiKeyEnvName; // absent for the built-ins
    bool isBuiltin = false;

    friend bool operator==(const CatalogModel&, const CatalogModel&) = default;
};

// A named system prompt, temperature and default model (by display name).
struct AgentPreset {
    QString id;
    QString name;
    QString systemPrompt;
    double temperature = 0;
    QString defaultModel;
    bool isBuiltin = false;

    friend bool operator==(const AgentPreset&, const AgentPreset&) = default;
};

// The model catalogue: the built-ins followed by the user's models, which
// live in one JSON array file (~/.mirel/models.json). The file is read once,
// at creation; every change rewrites it whole, atomically (a reader sees the
// old list or the new one). A missing file, or one that is not a JSON
// array, reads as no custom models; an entry that does not decode is left
// out of the list and kept in the file. Before the first write replaces a
// file that could not be read whole (not an array, too large, an entry left
// out), the file as it was is set aside beside it with a WARN
// "state.set_aside" to `logger`.
class ModelCatalogStore final {
public:
    // The two built-in models, on the service's public address.
    static const std::vector<CatalogModel>& builtins();
    // ~/.mirel/models.json
    static QString defaultURL();

    // `serviceBaseURL` is where the built-in models (and a stored model
    // without an address) point: the Tarnwell address setting.
    explicit ModelCatalogStore(QString fileURL, QString serviceBaseURL = TarnwellService::defaultBaseURL(),
                               std::shared_ptr<LogSink> logger = nullptr);

    // Built-ins then custom models in stored order; duplicates are kept.
    std::vector<CatalogModel> allModels() const;
    std::vector<QString> displayNames() const;

    // Stores a custom model (isBuiltin forced off; a blank id becomes
    // "custom-" and 8 hex digits), replacing the first with the same id in
    // place or appending. Returns the stored copy. Write failures throw
    // std::runtime_error; the in-memory list keeps the change.
    CatalogModel upsertCustom(CatalogModel model);
    // Removes every custom model with that id and rewrites the file, even
    // when nothing matched.
    void deleteCustom(const QString& id);

    const QString& fileURL() const { return fileURL_; }

private:
    void write(const std::vector<CatalogModel>& snapshot) const;

    const QString fileURL_;
    const QString serviceBaseURL_;
    mutable std::mutex lock_;
    std::vector<CatalogModel> custom_;
    // Entries of the file that did not decode, as read; written back after
    // the others so that no change here loses them. Set once, at creation.
    std::vector<std::string> unreadable_;
    // The file as read, when it could not be read whole; cleared once set aside.
    mutable std::optional<UnreadableFileNote> unreadableFile_;
    std::shared_ptr<LogSink> logger_;
};

// The agent presets: three built-ins the user may override by id, then the
// user's own presets, kept in ~/.mirel/presets.json the same way as models.
class AgentPresetStore final {
public:
    static const std::vector<AgentPreset>& builtins();
    // ~/.mirel/presets.json
    static QString defaultURL();

    explicit AgentPresetStore(QString fileURL, std::shared_ptr<LogSink> logger = nullptr);

    // Built-in places first (an override takes its built-in's place), then
    // the user's other presets in stored order.
    std::vector<AgentPreset> allPresets() const;

    // As ModelCatalogStore::upsertCustom, with "preset-" ids. A temperature
    // that is not a finite number is refused with invalidParams before
    // anything changes: JSON cannot hold it and the file would stop reading.
    AgentPreset upsert(AgentPreset preset);
    // Removes the custom presets with that id; invalidParams, with the file
    // left alone, when there is none (a built-in itself cannot be removed).
    void deletePreset(const QString& id);

    const QString& fileURL() const { return fileURL_; }

private:
    void write(const std::vector<AgentPreset>& snapshot) const;

    const QString fileURL_;
    mutable std::mutex lock_;
    std::vector<AgentPreset> custom_;
    // As ModelCatalogStore's.
    std::vector<std::string> unreadable_;
    // The file as read, when it could not be read whole; cleared once set aside.
    mutable std::optional<UnreadableFileNote> unreadableFile_;
    std::shared_ptr<LogSink> logger_;
};

} // namespace mirel
