#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "Models/AgentPresetListModel.h"
#include "Settings/ModelAndPresetStore.h"

namespace mirel::app {

class AppSession;

// The agent presets of the settings window: the built-ins and the user's
// presets (~/.mirel/presets.json), one selected and edited in a draft that
// is saved, plus creating and deleting custom presets. Saving a built-in
// stores an override under its id; deleting that brings the built-in back.
// File writes run on a worker; the outcome shows as one notice line.
class AgentPresetsPane : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The presets in list order; one model for the pane's life.
    Q_PROPERTY(mirel::app::AgentPresetListModel* presets READ presets CONSTANT)
    Q_PROPERTY(QString selectedPresetId READ selectedPresetId NOTIFY selectionChanged)
    // Whether the selected preset is one of the user's (it can be deleted).
    Q_PROPERTY(bool selectedIsCustom READ selectedIsCustom NOTIFY selectionChanged)
    Q_PROPERTY(QString draftName READ draftName WRITE setDraftName NOTIFY draftChanged)
    Q_PROPERTY(QString draftPrompt READ draftPrompt WRITE setDraftPrompt NOTIFY draftChanged)
    Q_PROPERTY(double draftTemperature READ draftTemperature WRITE setDraftTemperature NOTIFY draftChanged)
    Q_PROPERTY(
        QString draftDefaultModel READ draftDefaultModel WRITE setDraftDefaultModel NOTIFY draftChanged)
    // "Temperature 0.70"
    Q_PROPERTY(QString temperatureLabel READ temperatureLabel NOTIFY draftChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(QStringList modelNames READ modelNames NOTIFY modelNamesChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // Where the store reports a presets file it had to set aside.
    Q_PROPERTY(mirel::app::AppSession* session READ session WRITE setSession NOTIFY sessionChanged)

public:
    explicit AgentPresetsPane(QObject* parent = nullptr);

    AgentPresetListModel* presets() { return &list_; }
    const QString& selectedPresetId() const { return selectedPresetId_; }
    bool selectedIsCustom() const;
    const QString& draftName() const { return draftName_; }
    void setDraftName(const QString& v);
    const QString& draftPrompt() const { return draftPrompt_; }
    void setDraftPrompt(const QString& v);
    double draftTemperature() const { return draftTemperature_; }
    void setDraftTemperature(double v);
    const QString& draftDefaultModel() const { return draftDefaultModel_; }
    void setDraftDefaultModel(const QString& v);
    QString temperatureLabel() const;
    const QString& notice() const { return notice_; }
    const QStringList& modelNames() const { return modelNames_; }
    bool busy() const { return busy_; }
    AppSession* session() const { return session_; }
    void setSession(AppSession* session);

    // Selects a preset and loads it into the draft.
    Q_INVOKABLE void select(const QString& id);
    // Copies the selected preset into the draft and clears the notice.
    Q_INVOKABLE void loadSelectedPresetIntoDraft();
    Q_INVOKABLE void createPreset();
    Q_INVOKABLE void savePreset();
    Q_INVOKABLE void deletePreset();
    // Reads the catalogue's names again.
    Q_INVOKABLE void reloadModels();

Q_SIGNALS:
    void selectionChanged();
    void draftChanged();
    void noticeChanged();
    void modelNamesChanged();
    void busyChanged();
    void sessionChanged();

private:
    struct Outcome;
    std::optional<AgentPreset> selectedPreset() const;
    void setNotice(const QString& notice);
    void setBusy(bool busy);
    // The list rows from the store as it is now.
    void refreshList();
    // Runs `change` on a worker; on success selects the returned id (or the
    // first built-in when it is empty), reloads the store and the draft and
    // shows `done`; on failure shows `failed`.
    void change(std::function<QString(AgentPresetStore&)> work, const QString& done, const QString& failed);

    std::shared_ptr<AgentPresetStore> store_;
    QPointer<AppSession> session_;
    std::shared_ptr<LogSink> logger_;
    AgentPresetListModel list_;
    QString selectedPresetId_;
    QString draftName_;
    QString draftPrompt_;
    double draftTemperature_ = 0.7;
    QString draftDefaultModel_ = QStringLiteral("Tarnwell-M5.1-Lite");
    QString notice_;
    QStringList modelNames_;
    bool busy_ = false;
};

} // namespace mirel::app
