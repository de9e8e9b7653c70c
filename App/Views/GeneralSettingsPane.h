#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "Session/AppSession.h"

namespace mirel::app {

// The general preferences of the settings window, kept in the user
// defaults under "mirel.general.*". Each change is stored and then all
// seven values are sent to the running engine ("remote.settings.mutate"
// through the engine area); a value the user never changed reads as its
// default and is not written.
class GeneralSettingsPane : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(mirel::app::AppSession* session READ session WRITE setSession NOTIFY sessionChanged REQUIRED)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY preferencesChanged)
    Q_PROPERTY(
        QString reasoningEffort READ reasoningEffort WRITE setReasoningEffort NOTIFY preferencesChanged)
    Q_PROPERTY(QString approvalPolicy READ approvalPolicy WRITE setApprovalPolicy NOTIFY preferencesChanged)
    Q_PROPERTY(bool autoCompaction READ autoCompaction WRITE setAutoCompaction NOTIFY preferencesChanged)
    Q_PROPERTY(int compactionThreshold READ compactionThreshold WRITE setCompactionThreshold NOTIFY
                   preferencesChanged)
    Q_PROPERTY(bool imageOffload READ imageOffload WRITE setImageOffload NOTIFY preferencesChanged)
    Q_PROPERTY(
        bool autoSessionTitle READ autoSessionTitle WRITE setAutoSessionTitle NOTIFY preferencesChanged)
    // The catalogue's display names, built-ins first.
    Q_PROPERTY(QStringList modelNames READ modelNames NOTIFY modelNamesChanged)
    // The first workspace root's label, or "~/.mirel" without one.
    Q_PROPERTY(QString workspaceLabel READ workspaceLabel NOTIFY workspaceLabelChanged)

public:
    static inline const QString languageKey = QStringLiteral("mirel.general.language");
    static inline const QString reasoningEffortKey = QStringLiteral("mirel.general.reasoningEffort");
    static inline const QString approvalPolicyKey = QStringLiteral("mirel.general.approvalPolicy");
    static inline const QString autoCompactionKey = QStringLiteral("mirel.general.autoCompaction");
    static inline const QString compactionThresholdKey = QStringLiteral("mirel.general.compactionThreshold");
    static inline const QString imageOffloadKey = QStringLiteral("mirel.general.imageOffload");
    static inline const QString autoSessionTitleKey = QStringLiteral("mirel.general.autoSessionTitle");

    explicit GeneralSettingsPane(QObject* parent = nullptr);

    AppSession* session() const { return session_; }
    void setSession(AppSession* session);

    QString language() const;
    void setLanguage(const QString& value);
    QString reasoningEffort() const;
    void setReasoningEffort(const QString& value);
    QString approvalPolicy() const;
    void setApprovalPolicy(const QString& value);
    bool autoCompaction() const;
    void setAutoCompaction(bool value);
    int compactionThreshold() const;
    void setCompactionThreshold(int value);
    bool imageOffload() const;
    void setImageOffload(bool value);
    bool autoSessionTitle() const;
    void setAutoSessionTitle(bool value);
    const QStringList& modelNames() const { return modelNames_; }
    QString workspaceLabel() const;

    // Reads the catalogue's names again (after models were added or
    // removed elsewhere in the window).
    Q_INVOKABLE void reloadModels();

Q_SIGNALS:
    void sessionChanged();
    void preferencesChanged();
    void modelNamesChanged();
    void workspaceLabelChanged();

private:
    QVariant stored(const QString& key) const;
    // Stores the value when it differs from what is read now, then pushes.
    void store(const QString& key, const QVariant& value, const QVariant& current);
    void pushGeneralSettings();

    QPointer<AppSession> session_;
    QStringList modelNames_;
};

} // namespace mirel::app
