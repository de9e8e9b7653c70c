#include "Views/AgentPresetsPane.h"

#include <algorithm>
#include <cmath>

#include "Seams/TextRules.h"
#include "Session/AppSession.h"
#include "Views/SettingsWork.h"

namespace mirel::app {

struct AgentPresetsPane::Outcome {
    bool ok = false;
    QString selectedId;
    std::shared_ptr<AgentPresetStore> fresh;
};

AgentPresetsPane::AgentPresetsPane(QObject* parent)
    : QObject(parent), store_(std::make_shared<AgentPresetStore>(AgentPresetStore::defaultURL())),
      selectedPresetId_(AgentPresetStore::builtins().front().id) {
    refreshList();
    reloadModels();
    loadSelectedPresetIntoDraft();
}

void AgentPresetsPane::setSession(AppSession* session) {
    if (session_ == session) {
        return;
    }
    session_ = session;
    if (session_ && !busy_) {
        // Made again with the app's log, which hears of a presets file the
        // store had to set aside.
        logger_ = session_->services().logger();
        store_ = std::make_shared<AgentPresetStore>(store_->fileURL(), logger_);
        refreshList();
    }
    Q_EMIT sessionChanged();
}

void AgentPresetsPane::refreshList() {
    std::vector<AgentPresetRow> rows;
    for (const auto& p : store_->allPresets()) {
        rows.push_back({p.id, p.name, p.isBuiltin});
    }
    list_.setRows(std::move(rows));
}

std::optional<AgentPreset> AgentPresetsPane::selectedPreset() const {
    for (const auto& p : store_->allPresets()) {
        if (p.id == selectedPresetId_) {
            return p;
        }
    }
    return std::nullopt;
}

bool AgentPresetsPane::selectedIsCustom() const {
    const auto p = selectedPreset();
    return p && !p->isBuiltin;
}

void AgentPresetsPane::setDraftName(const QString& v) {
    if (v != draftName_) {
        draftName_ = v;
        Q_EMIT draftChanged();
    }
}

void AgentPresetsPane::setDraftPrompt(const QString& v) {
    if (v != draftPrompt_) {
        draftPrompt_ = v;
        Q_EMIT draftChanged();
    }
}

void AgentPresetsPane::setDraftTemperature(double v) {
    // The slider's steps of 0.1 between 0 and 2.
    const double stepped = std::clamp(std::round(v * 10) / 10, 0.0, 2.0);
    if (std::isfinite(v) && stepped != draftTemperature_) {
        draftTemperature_ = stepped;
        Q_EMIT draftChanged();
    }
}

void AgentPresetsPane::setDraftDefaultModel(const QString& v) {
    if (v != draftDefaultModel_) {
        draftDefaultModel_ = v;
        Q_EMIT draftChanged();
    }
}

QString AgentPresetsPane::temperatureLabel() const {
    return QStringLiteral("Temperature ") + QString::number(draftTemperature_, 'f', 2);
}

void AgentPresetsPane::setNotice(const QString& notice) {
    if (notice != notice_) {
        notice_ = notice;
        Q_EMIT noticeChanged();
    }
}

void AgentPresetsPane::setBusy(bool busy) {
    if (busy != busy_) {
        busy_ = busy;
        Q_EMIT busyChanged();
    }
}

void AgentPresetsPane::select(const QString& id) {
    if (id != selectedPresetId_) {
        selectedPresetId_ = id;
        Q_EMIT selectionChanged();
    }
    loadSelectedPresetIntoDraft();
}

void AgentPresetsPane::loadSelectedPresetIntoDraft() {
    const auto p = selectedPreset();
    if (!p) {
        return;
    }
    draftName_ = p->name;
    draftPrompt_ = p->systemPrompt;
    draftTemperature_ = p->temperature;
    draftDefaultModel_ = p->defaultModel;
    Q_EMIT draftChanged();
    setNotice(QString());
}

void AgentPresetsPane::change(std::function<QString(AgentPresetStore&)> work, const QString& done,
                              const QString& failed) {
    setBusy(true);
    runOffMainThread(
        this,
        [store = store_, work = std::move(work), logger = logger_] {
            Outcome outcome;
            try {
                outcome.selectedId = work(*store);
            } catch (const std::exception&) {
                return outcome;
            }
            outcome.ok = true;
            outcome.fresh = std::make_shared<AgentPresetStore>(store->fileURL(), logger);
            return outcome;
        },
        [this, done, failed](const Outcome& outcome) {
            setBusy(false);
            if (!outcome.ok) {
                // The store applied the change in memory before its write
                // failed; the list may show it until the store is replaced.
                refreshList();
                setNotice(failed);
                return;
            }
            store_ = outcome.fresh;
            selectedPresetId_ =
                outcome.selectedId.isEmpty() ? AgentPresetStore::builtins().front().id : outcome.selectedId;
            refreshList();
            Q_EMIT selectionChanged();
            loadSelectedPresetIntoDraft();
            setNotice(done);
        });
}

void AgentPresetsPane::createPreset() {
    const QString model = modelNames_.isEmpty() ? QStringLiteral("Tarnwell-M5.1-Lite") : modelNames_.front();
    const AgentPreset preset{
        QString(), QStringLiteral("新预设"), QStringLiteral("你是 Mirel 助手。"), 0.7, model, false};
    change([preset](AgentPresetStore& store) { return store.upsert(preset).id; },
           QStringLiteral("已新建预设"), QStringLiteral("新建失败"));
}

void AgentPresetsPane::savePreset() {
    const QString name = text::isBlank(draftName_) ? QStringLiteral("未命名预设") : draftName_;
    const AgentPreset preset{selectedPresetId_,  name, draftPrompt_, draftTemperature_,
                             draftDefaultModel_, false};
    change([preset](AgentPresetStore& store) { return store.upsert(preset).id; },
           QStringLiteral("已保存到 ~/.mirel/presets.json"), QStringLiteral("保存失败"));
}

void AgentPresetsPane::deletePreset() {
    change(
        [id = selectedPresetId_](AgentPresetStore& store) {
            store.deletePreset(id);
            return QString();
        },
        QStringLiteral("已删除自定义预设"), QStringLiteral("内置预设不可删除；仅可覆盖后删除覆盖层"));
}

void AgentPresetsPane::reloadModels() {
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
