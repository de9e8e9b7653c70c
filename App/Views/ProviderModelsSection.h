#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "Credentials/QexCredentialStore.h"
#include "Session/AppSession.h"
#include "Settings/ModelAndPresetStore.h"
#include "Settings/QexProviderCatalog.h"

namespace mirel::app {

// The models and providers card of the settings window: the model catalogue
// with its custom models, a form that adds one aligned with a provider of
// the catalogue, that provider's key in the shared key file (the entry its
// key variable names), and the provider's live model list offered as chips.
// It never reaches the engine: saving a key here restarts nothing.
//
// The key file, the models file and the provider's list are read and
// written on workers; only the masked preview of a key is ever shown.
class ProviderModelsSection : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(mirel::app::AppSession* session READ session WRITE setSession NOTIFY sessionChanged REQUIRED)
    // [{id, displayName}] of the provider catalogue, in order.
    Q_PROPERTY(QVariantList providers READ providers CONSTANT)
    // [{rawValue, displayName}] of the API styles, in order.
    Q_PROPERTY(QVariantList protocols READ protocols CONSTANT)
    // [{id, displayName, subtitle, isBuiltin}] of the catalogue.
    Q_PROPERTY(QVariantList models READ models NOTIFY modelsChanged)
    Q_PROPERTY(
        QString selectedProviderId READ selectedProviderId WRITE setSelectedProviderId NOTIFY formChanged)
    Q_PROPERTY(QString selectedProtocol READ selectedProtocol WRITE setSelectedProtocol NOTIFY formChanged)
    Q_PROPERTY(QString customName READ customName WRITE setCustomName NOTIFY formChanged)
    Q_PROPERTY(QString customBaseURL READ customBaseURL WRITE setCustomBaseURL NOTIFY formChanged)
    Q_PROPERTY(QString customModelId READ customModelId WRITE setCustomModelId NOTIFY formChanged)
    Q_PROPERTY(QString apiKeyEnvName READ apiKeyEnvName NOTIFY formChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY formChanged)
    Q_PROPERTY(bool keyConfigured READ keyConfigured NOTIFY keyStatusChanged)
    Q_PROPERTY(QString keyMaskedPreview READ keyMaskedPreview NOTIFY keyStatusChanged)
    Q_PROPERTY(bool fetching READ fetching NOTIFY fetchChanged)
    Q_PROPERTY(QString fetchStatusNote READ fetchStatusNote NOTIFY fetchChanged)
    Q_PROPERTY(bool hasFetchedModels READ hasFetchedModels NOTIFY fetchChanged)
    // [{displayName, modelId}]: at most the first 40 of the fetched list, or
    // of the provider's suggested models.
    Q_PROPERTY(QVariantList suggestions READ suggestions NOTIFY fetchChanged)

public:
    static constexpr int maxChips = 40;

    explicit ProviderModelsSection(QObject* parent = nullptr);

    AppSession* session() const { return session_; }
    void setSession(AppSession* session);

    QVariantList providers() const;
    QVariantList protocols() const;
    QVariantList models() const;
    const QString& selectedProviderId() const { return selectedProviderId_; }
    // A new provider fills in its style, address, key variable and first
    // suggested model, forgets the fetched list and reads its key again.
    void setSelectedProviderId(const QString& id);
    QString selectedProtocol() const { return rawValue(selectedProtocol_); }
    void setSelectedProtocol(const QString& raw);
    const QString& customName() const { return customName_; }
    void setCustomName(const QString& name);
    const QString& customBaseURL() const { return customBaseURL_; }
    void setCustomBaseURL(const QString& url);
    const QString& customModelId() const { return customModelId_; }
    void setCustomModelId(const QString& id);
    const QString& apiKeyEnvName() const { return apiKeyEnvName_; }
    bool canAdd() const;
    bool keyConfigured() const { return keyStatus_.configured; }
    QString keyMaskedPreview() const { return keyStatus_.maskedPreview.value_or(QString()); }
    bool fetching() const { return fetching_; }
    const QString& fetchStatusNote() const { return fetchStatusNote_; }
    bool hasFetchedModels() const { return fetchedModels_.has_value(); }
    QVariantList suggestions() const;

    // The card came on screen: reads the key's status and, when one is
    // stored, fetches the live list.
    Q_INVOKABLE void appeared();
    // Stores the provider key (trimmed) and fetches with it; providerKeySaved()
    // once it is stored (the field keeps a key whose save failed).
    Q_INVOKABLE void saveProviderKeyAndFetch(const QString& apiKey);
    // Fetches the live list with the stored key and the form's address and
    // style.
    Q_INVOKABLE void fetchLiveModels();
    // Fills name and model id from a chip.
    Q_INVOKABLE void pickSuggestion(int index);
    // Adds the form's model as a custom model and empties name and model id.
    Q_INVOKABLE void addCustomModel();
    Q_INVOKABLE void deleteCustomModel(const QString& id);

    // The row's second line: fixed texts for the two built-in model ids,
    // else provider, model id and style joined by " · ".
    static QString subtitle(const CatalogModel& model);
    // The fetched models as they arrive, for a test or benchmark that feeds
    // a list without a provider.
    void applyFetchedModels(std::vector<QexSuggestedModel> models);

Q_SIGNALS:
    void sessionChanged();
    void modelsChanged();
    // After every add or delete, once the models file was read again.
    void catalogueChanged();
    void formChanged();
    // Another provider was chosen (a typed key is thrown away).
    void providerChanged();
    void keyStatusChanged();
    void fetchChanged();
    void providerKeySaved();

private:
    const QexModelProviderPreset& selectedPreset() const;
    QexCredentialStore credentialStore() const;
    void reloadKeyAndFetchIfConfigured();
    void setKeyStatus(const CredentialStatus& status);
    void replaceStore(std::shared_ptr<ModelCatalogStore> store);
    void writeCatalogue(std::function<void(ModelCatalogStore&)> change);

    QPointer<AppSession> session_;
    std::shared_ptr<ModelCatalogStore> modelStore_;
    QString selectedProviderId_;
    ModelAPIProtocol selectedProtocol_ = ModelAPIProtocol::openaiResponses;
    QString customName_;
    QString customBaseURL_;
    QString customModelId_;
    QString apiKeyEnvName_;
    CredentialStatus keyStatus_;
    std::optional<std::vector<QexSuggestedModel>> fetchedModels_;
    bool fetching_ = false;
    QString fetchStatusNote_;
    // Grows with each provider change: a fetch or status read that ends
    // after one belongs to another provider and is dropped.
    int generation_ = 0;
};

} // namespace mirel::app
