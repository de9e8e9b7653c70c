#include "Views/GeneralSettingsPane.h"

#include "Session/SessionServices.h"

#include "Models/WorkspaceRootListModel.h"
#include "Session/EngineArea.h"
#include "Session/WorkspaceArea.h"
#include "Settings/ModelAndPresetStore.h"

namespace mirel::app {

GeneralSettingsPane::GeneralSettingsPane(QObject* parent) : QObject(parent) {}

void GeneralSettingsPane::setSession(AppSession* session) {
    if (session_ == session) {
        return;
    }
    session_ = session;
    if (session) {
        auto* roots = session->workspaces()->workspacesModel();
        connect(roots, &QAbstractItemModel::modelReset, this, &GeneralSettingsPane::workspaceLabelChanged);
        connect(roots, &QAbstractItemModel::rowsInserted, this, &GeneralSettingsPane::workspaceLabelChanged);
        connect(roots, &QAbstractItemModel::rowsRemoved, this, &GeneralSettingsPane::workspaceLabelChanged);
        connect(roots, &QAbstractItemModel::rowsMoved, this, &GeneralSettingsPane::workspaceLabelChanged);
        connect(roots, &QAbstractItemModel::dataChanged, this, &GeneralSettingsPane::workspaceLabelChanged);
    }
    reloadModels();
    Q_EMIT sessionChanged();
    Q_EMIT preferencesChanged();
    Q_EMIT workspaceLabelChanged();
}

QVariant GeneralSettingsPane::stored(const QString& key) const {
    return session_ ? session_->services().defaults()->value(key) : QVariant();
}

QString GeneralSettingsPane::language() const {
    return session_ ? session_->services().defaults()->stringValue(languageKey, QStringLiteral("system"))
                    : QStringLiteral("system");
}

QString GeneralSettingsPane::reasoningEffort() const {
    return session_ ? session_->services().defaults()->stringValue(reasoningEffortKey, QStringLiteral("high"))
                    : QStringLiteral("high");
}

QString GeneralSettingsPane::approvalPolicy() const {
    const QString fallback = QStringLiteral("confirm_destructive");
    return session_ ? session_->services().defaults()->stringValue(approvalPolicyKey, fallback) : fallback;
}

bool GeneralSettingsPane::autoCompaction() const {
    return session_ ? session_->services().defaults()->boolValue(autoCompactionKey, true) : true;
}

int GeneralSettingsPane::compactionThreshold() const {
    const QVariant v = stored(compactionThresholdKey);
    bool ok = false;
    const int n = v.toInt(&ok);
    return v.isValid() && ok ? n : 85;
}

bool GeneralSettingsPane::imageOffload() const {
    return session_ ? session_->services().defaults()->boolValue(imageOffloadKey, true) : true;
}

bool GeneralSettingsPane::autoSessionTitle() const {
    return session_ ? session_->services().defaults()->boolValue(autoSessionTitleKey, true) : true;
}

void GeneralSettingsPane::store(const QString& key, const QVariant& value, const QVariant& current) {
    if (!session_ || value == current) {
        return;
    }
    session_->services().defaults()->setValue(key, value);
    Q_EMIT preferencesChanged();
    pushGeneralSettings();
}

void GeneralSettingsPane::setLanguage(const QString& value) {
    store(languageKey, value, language());
}

void GeneralSettingsPane::setReasoningEffort(const QString& value) {
    store(reasoningEffortKey, value, reasoningEffort());
}

void GeneralSettingsPane::setApprovalPolicy(const QString& value) {
    store(approvalPolicyKey, value, approvalPolicy());
}

void GeneralSettingsPane::setAutoCompaction(bool value) {
    store(autoCompactionKey, value, autoCompaction());
}

void GeneralSettingsPane::setCompactionThreshold(int value) {
    store(compactionThresholdKey, value, compactionThreshold());
}

void GeneralSettingsPane::setImageOffload(bool value) {
    store(imageOffloadKey, value, imageOffload());
}

void GeneralSettingsPane::setAutoSessionTitle(bool value) {
    store(autoSessionTitleKey, value, autoSessionTitle());
}

void GeneralSettingsPane::pushGeneralSettings() {
    session_->engine()->syncGeneralSettingsToRuntime(language(), reasoningEffort(), approvalPolicy(),
                                                     autoCompaction(), compactionThreshold(), imageOffload(),
                                                     autoSessionTitle());
}

QString GeneralSettingsPane::workspaceLabel() const {
    QString label = QStringLiteral("~/.mirel");
    if (session_ && !session_->workspaces()->workspaces().empty()) {
        label = session_->workspaces()->workspaces().front().pathLabel;
    }
    return label;
}

void GeneralSettingsPane::reloadModels() {
    QStringList names;
    for (const QString& name : ModelCatalogStore(ModelCatalogStore::defaultURL()).displayNames()) {
        names.append(name);
    }
    if (names != modelNames_) {
        modelNames_ = names;
        Q_EMIT modelNamesChanged();
    }
}

} // namespace mirel::app
