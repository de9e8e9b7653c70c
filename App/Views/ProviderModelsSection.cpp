#include "Views/ProviderModelsSection.h"

#include "Session/SessionServices.h"

#include <QVariantMap>

#include "Seams/TextRules.h"
#include "Settings/ProviderModelFetcher.h"
#include "Settings/TarnwellService.h"
#include "Views/SettingsWork.h"

namespace mirel::app {

namespace {

const QString kFetching = QStringLiteral("正在拉取最新模型…");
const QString kNoStoredKey = QStringLiteral("未找到已保存的 Key");
const QString kKeySaveFailed = QStringLiteral("Key 保存失败");
const QString kEmptyList = QStringLiteral("接口未返回模型，保留预设");
const QString kFetchFailed = QStringLiteral("拉取失败（可检查 Key / Base URL），保留预设");

CredentialStatus readStatus(const QexCredentialStore& store, bool onFailure) {
    try {
        return store.status();
    } catch (const std::exception&) {
        return {onFailure, std::nullopt};
    }
}

struct FetchAnswer {
    bool keyFound = false;
    bool failed = false;
    std::vector<QexSuggestedModel> models;
};

struct SaveAnswer {
    bool ok = false;
    CredentialStatus status;
};

QVariantList rows(const std::vector<QexSuggestedModel>& models) {
    QVariantList out;
    const qsizetype n = std::min<qsizetype>(qsizetype(models.size()), ProviderModelsSection::maxChips);
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        out.append(QVariantMap{{QStringLiteral("displayName"), models[size_t(i)].displayName},
                               {QStringLiteral("modelId"), models[size_t(i)].modelId}});
    }
    return out;
}

} // namespace

ProviderModelsSection::ProviderModelsSection(QObject* parent) : QObject(parent) {
    const auto& first = QexProviderCatalog::all().front();
    selectedProviderId_ = first.id;
    selectedProtocol_ = first.defaultProtocol;
    customBaseURL_ = first.defaultBaseURL;
    apiKeyEnvName_ = first.apiKeyEnvName;
}

void ProviderModelsSection::setSession(AppSession* session) {
    if (session_ == session) {
        return;
    }
    session_ = session;
    // The catalogue is a few lines of JSON: read at once, as the window opens.
    modelStore_ = std::make_shared<ModelCatalogStore>(
        ModelCatalogStore::defaultURL(),
        session ? TarnwellService::baseURL(*session->services().defaults())
                : TarnwellService::defaultBaseURL(),
        session ? session->services().logger() : nullptr);
    Q_EMIT sessionChanged();
    Q_EMIT modelsChanged();
}

QVariantList ProviderModelsSection::providers() const {
    QVariantList out;
    for (const auto& row : QexProviderCatalog::all()) {
        out.append(
            QVariantMap{{QStringLiteral("id"), row.id}, {QStringLiteral("displayName"), row.displayName}});
    }
    return out;
}

QVariantList ProviderModelsSection::protocols() const {
    QVariantList out;
    for (const auto protocol : allCases<ModelAPIProtocol>()) {
        out.append(QVariantMap{{QStringLiteral("rawValue"), rawValue(protocol)},
                               {QStringLiteral("displayName"), ModelAPIProtocols::displayName(protocol)}});
    }
    return out;
}

QString ProviderModelsSection::subtitle(const CatalogModel& model) {
    if (model.modelId == QLatin1String("tarnwell-lite")) {
        return QStringLiteral("tarnwell · tarnwell-lite · 1M 上下文 · 文本 / 图像");
    }
    if (model.modelId == QLatin1String("tarnwell-m5-pro")) {
        return QStringLiteral("tarnwell · tarnwell-m5-pro · 1M 上下文 · 强推理 / 编码");
    }
    return QStringList{model.provider, model.modelId, rawValue(model.apiProtocol)}.join(
        QStringLiteral(" · "));
}

QVariantList ProviderModelsSection::models() const {
    QVariantList out;
    if (!modelStore_) {
        return out;
    }
    for (const auto& m : modelStore_->allModels()) {
        out.append(QVariantMap{{QStringLiteral("id"), m.id},
                               {QStringLiteral("displayName"), m.displayName},
                               {QStringLiteral("subtitle"), subtitle(m)},
                               {QStringLiteral("isBuiltin"), m.isBuiltin}});
    }
    return out;
}

const QexModelProviderPreset& ProviderModelsSection::selectedPreset() const {
    const auto* row = QexProviderCatalog::find(selectedProviderId_);
    return row ? *row : QexProviderCatalog::all().front();
}

QexCredentialStore ProviderModelsSection::credentialStore() const {
    return QexCredentialStore(QexCredentialStore::defaultURL(), apiKeyEnvName_,
                              session_ ? session_->services().logger() : nullptr);
}

void ProviderModelsSection::setSelectedProviderId(const QString& id) {
    if (id == selectedProviderId_) {
        return;
    }
    const auto* row = QexProviderCatalog::find(id);
    if (!row) {
        return;
    }
    ++generation_;
    selectedProviderId_ = row->id;
    selectedProtocol_ = row->defaultProtocol;
    customBaseURL_ = row->defaultBaseURL;
    apiKeyEnvName_ = row->apiKeyEnvName;
    fetchedModels_.reset();
    fetchStatusNote_.clear();
    fetching_ = false;
    if (!row->suggestedModels.empty()) {
        customName_ = row->suggestedModels.front().displayName;
        customModelId_ = row->suggestedModels.front().modelId;
    } else {
        customName_.clear();
        customModelId_.clear();
    }
    Q_EMIT formChanged();
    Q_EMIT fetchChanged();
    Q_EMIT providerChanged();
    reloadKeyAndFetchIfConfigured();
}

void ProviderModelsSection::setSelectedProtocol(const QString& raw) {
    const auto protocol = fromRawValue<ModelAPIProtocol>(raw);
    if (protocol && *protocol != selectedProtocol_) {
        selectedProtocol_ = *protocol;
        Q_EMIT formChanged();
    }
}

void ProviderModelsSection::setCustomName(const QString& name) {
    if (name != customName_) {
        customName_ = name;
        Q_EMIT formChanged();
    }
}

void ProviderModelsSection::setCustomBaseURL(const QString& url) {
    if (url != customBaseURL_) {
        customBaseURL_ = url;
        Q_EMIT formChanged();
    }
}

void ProviderModelsSection::setCustomModelId(const QString& id) {
    if (id != customModelId_) {
        customModelId_ = id;
        Q_EMIT formChanged();
    }
}

bool ProviderModelsSection::canAdd() const {
    return !text::isBlank(customName_) && !text::isBlank(customModelId_);
}

QVariantList ProviderModelsSection::suggestions() const {
    return rows(fetchedModels_ ? *fetchedModels_ : selectedPreset().suggestedModels);
}

void ProviderModelsSection::setKeyStatus(const CredentialStatus& status) {
    if (status != keyStatus_) {
        keyStatus_ = status;
        Q_EMIT keyStatusChanged();
    }
}

void ProviderModelsSection::appeared() {
    reloadKeyAndFetchIfConfigured();
}

void ProviderModelsSection::reloadKeyAndFetchIfConfigured() {
    const int generation = generation_;
    runOffMainThread(
        this, [store = credentialStore()] { return readStatus(store, false); },
        [this, generation](const CredentialStatus& status) {
            if (generation != generation_) {
                return;
            }
            setKeyStatus(status);
            if (status.configured) {
                fetchLiveModels();
            }
        });
}

void ProviderModelsSection::saveProviderKeyAndFetch(const QString& apiKey) {
    const QString key = text::trimmedWhitespaceAndNewlines(apiKey);
    if (key.isEmpty()) {
        return;
    }
    const int generation = generation_;
    runOffMainThread(
        this,
        [store = credentialStore(), key] {
            SaveAnswer answer;
            try {
                store.save(key);
            } catch (const std::exception&) {
                return answer;
            }
            answer.ok = true;
            answer.status = readStatus(store, true);
            return answer;
        },
        [this, generation](const SaveAnswer& answer) {
            if (generation != generation_) {
                return;
            }
            if (!answer.ok) {
                fetchStatusNote_ = kKeySaveFailed;
                Q_EMIT fetchChanged();
                return;
            }
            setKeyStatus(answer.status);
            Q_EMIT providerKeySaved();
            fetchLiveModels();
        });
}

void ProviderModelsSection::fetchLiveModels() {
    const int generation = generation_;
    const bool wasFetching = fetching_;
    runOffMainThread(
        this,
        [store = credentialStore(), baseURL = customBaseURL_, protocol = selectedProtocol_,
         logger = session_ ? session_->services().logger() : nullptr]() {
            FetchAnswer answer;
            const auto key = store.readValue();
            if (!key) {
                return answer;
            }
            answer.keyFound = true;
            try {
                answer.models = ProviderModelFetcher::fetch(baseURL, protocol, *key, {}, logger);
            } catch (const std::exception&) {
                answer.failed = true;
            }
            return answer;
        },
        [this, generation, wasFetching](const FetchAnswer& answer) {
            if (generation != generation_) {
                return;
            }
            if (!answer.keyFound) {
                fetching_ = wasFetching;
                fetchStatusNote_ = kNoStoredKey;
                Q_EMIT fetchChanged();
                return;
            }
            if (answer.failed) {
                fetchStatusNote_ = kFetchFailed;
            } else if (answer.models.empty()) {
                fetchStatusNote_ = kEmptyList;
            } else {
                applyFetchedModels(answer.models);
                return;
            }
            fetching_ = false;
            Q_EMIT fetchChanged();
        });
    // The key is read on the worker; until it is known to be there the
    // card already shows the fetch as under way.
    fetching_ = true;
    fetchStatusNote_ = kFetching;
    Q_EMIT fetchChanged();
}

void ProviderModelsSection::applyFetchedModels(std::vector<QexSuggestedModel> models) {
    fetchStatusNote_ = QStringLiteral("已实时拉取 %1 个最新模型").arg(models.size());
    if (text::isBlank(customModelId_) && !models.empty()) {
        customName_ = models.front().displayName;
        customModelId_ = models.front().modelId;
        Q_EMIT formChanged();
    }
    fetchedModels_ = std::move(models);
    fetching_ = false;
    Q_EMIT fetchChanged();
}

void ProviderModelsSection::pickSuggestion(int index) {
    const auto& list = fetchedModels_ ? *fetchedModels_ : selectedPreset().suggestedModels;
    if (index < 0 || index >= int(list.size()) || index >= maxChips) {
        return;
    }
    customName_ = list[size_t(index)].displayName;
    customModelId_ = list[size_t(index)].modelId;
    Q_EMIT formChanged();
}

void ProviderModelsSection::replaceStore(std::shared_ptr<ModelCatalogStore> store) {
    modelStore_ = std::move(store);
    Q_EMIT modelsChanged();
    Q_EMIT catalogueChanged();
}

void ProviderModelsSection::writeCatalogue(std::function<void(ModelCatalogStore&)> change) {
    if (!modelStore_) {
        return;
    }
    const QString serviceBaseURL = session_ ? TarnwellService::baseURL(*session_->services().defaults())
                                            : TarnwellService::defaultBaseURL();
    std::shared_ptr<LogSink> logger = session_ ? session_->services().logger() : nullptr;
    runOffMainThread(
        this,
        [store = modelStore_, change = std::move(change), serviceBaseURL, logger] {
            try {
                change(*store);
            } catch (const std::exception&) {
                // Not reported: the list shows what the file holds.
            }
            return std::make_shared<ModelCatalogStore>(store->fileURL(), serviceBaseURL, logger);
        },
        [this](const std::shared_ptr<ModelCatalogStore>& fresh) { replaceStore(fresh); });
}

void ProviderModelsSection::addCustomModel() {
    const QString name = text::trimmedWhitespaceAndNewlines(customName_);
    const QString modelId = text::trimmedWhitespaceAndNewlines(customModelId_);
    if (name.isEmpty() || modelId.isEmpty()) {
        return;
    }
    CatalogModel model{QString(),
                       name,
                       selectedProviderId_,
                       text::trimmedWhitespaceAndNewlines(customBaseURL_),
                       modelId,
                       selectedProtocol_,
                       apiKeyEnvName_,
                       false};
    writeCatalogue([model](ModelCatalogStore& store) { store.upsertCustom(model); });
    customName_.clear();
    customModelId_.clear();
    Q_EMIT formChanged();
}

void ProviderModelsSection::deleteCustomModel(const QString& id) {
    writeCatalogue([id](ModelCatalogStore& store) { store.deleteCustom(id); });
}

} // namespace mirel::app
