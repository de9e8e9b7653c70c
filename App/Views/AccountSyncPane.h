#pragma once

#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "Session/AppSession.h"
#include "Views/AccountSignIn.h"

namespace mirel::app {

// The account and sync pane: the name a sign-in gave and five sync
// switches, all in the user defaults, and the sign-in itself behind
// AccountSignIn. Nothing reads the switches; the pane only records them.
class AccountSyncPane : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(mirel::app::AppSession* session READ session WRITE setSession NOTIFY sessionChanged REQUIRED)
    Q_PROPERTY(QString signedInName READ signedInName NOTIFY valuesChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY valuesChanged)
    Q_PROPERTY(bool syncEnabled READ syncEnabled WRITE setSyncEnabled NOTIFY valuesChanged)
    Q_PROPERTY(bool syncBots READ syncBots WRITE setSyncBots NOTIFY valuesChanged)
    Q_PROPERTY(bool syncTags READ syncTags WRITE setSyncTags NOTIFY valuesChanged)
    Q_PROPERTY(bool syncPresets READ syncPresets WRITE setSyncPresets NOTIFY valuesChanged)
    Q_PROPERTY(bool syncMemory READ syncMemory WRITE setSyncMemory NOTIFY valuesChanged)
    // The outcome of the last sign-in or sign-out; empty when the pane is new.
    Q_PROPERTY(QString authNotice READ authNotice NOTIFY authNoticeChanged)

public:
    static inline const QString signedInNameKey = QStringLiteral("mirel.apple.signedInName");
    static inline const QString syncEnabledKey = QStringLiteral("mirel.icloud.syncEnabled");
    static inline const QString syncBotsKey = QStringLiteral("mirel.icloud.syncBots");
    static inline const QString syncTagsKey = QStringLiteral("mirel.icloud.syncTags");
    static inline const QString syncPresetsKey = QStringLiteral("mirel.icloud.syncPresets");
    static inline const QString syncMemoryKey = QStringLiteral("mirel.icloud.syncMemory");

    explicit AccountSyncPane(QObject* parent = nullptr);

    AppSession* session() const { return session_; }
    void setSession(AppSession* session);
    // Replaces the sign-in (tests hand in one that succeeds).
    void setSignIn(std::shared_ptr<AccountSignIn> signIn) { signIn_ = std::move(signIn); }

    QString signedInName() const;
    bool signedIn() const { return !signedInName().isEmpty(); }
    bool syncEnabled() const { return flag(syncEnabledKey, false); }
    void setSyncEnabled(bool on) { setFlag(syncEnabledKey, on, false); }
    bool syncBots() const { return flag(syncBotsKey, true); }
    void setSyncBots(bool on) { setFlag(syncBotsKey, on, true); }
    bool syncTags() const { return flag(syncTagsKey, true); }
    void setSyncTags(bool on) { setFlag(syncTagsKey, on, true); }
    bool syncPresets() const { return flag(syncPresetsKey, true); }
    void setSyncPresets(bool on) { setFlag(syncPresetsKey, on, true); }
    bool syncMemory() const { return flag(syncMemoryKey, false); }
    void setSyncMemory(bool on) { setFlag(syncMemoryKey, on, false); }
    const QString& authNotice() const { return authNotice_; }

    Q_INVOKABLE void signIn();
    // Forgets the name and turns sync off; the per-kind switches stay.
    Q_INVOKABLE void signOut();

    // Family name then given name, no separator; else the e-mail address;
    // else "Apple 用户".
    static QString displayName(const AccountCredential& credential);

Q_SIGNALS:
    void sessionChanged();
    void valuesChanged();
    void authNoticeChanged();

private:
    bool flag(const QString& key, bool fallback) const;
    void setFlag(const QString& key, bool on, bool fallback);
    void setAuthNotice(const QString& notice);

    QPointer<AppSession> session_;
    std::shared_ptr<AccountSignIn> signIn_ = std::make_shared<UnavailableAccountSignIn>();
    QString authNotice_;
};

} // namespace mirel::app
