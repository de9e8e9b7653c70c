#include "Views/AccountSyncPane.h"

#include "Session/SessionServices.h"

namespace mirel::app {

AccountSyncPane::AccountSyncPane(QObject* parent) : QObject(parent) {}

void AccountSyncPane::setSession(AppSession* session) {
    if (session_ == session) {
        return;
    }
    session_ = session;
    Q_EMIT sessionChanged();
    Q_EMIT valuesChanged();
}

QString AccountSyncPane::signedInName() const {
    return session_ ? session_->services().defaults()->stringValue(signedInNameKey) : QString();
}

bool AccountSyncPane::flag(const QString& key, bool fallback) const {
    return session_ ? session_->services().defaults()->boolValue(key, fallback) : fallback;
}

void AccountSyncPane::setFlag(const QString& key, bool on, bool fallback) {
    if (!session_ || flag(key, fallback) == on) {
        return;
    }
    session_->services().defaults()->setValue(key, on);
    Q_EMIT valuesChanged();
}

void AccountSyncPane::setAuthNotice(const QString& notice) {
    if (notice != authNotice_) {
        authNotice_ = notice;
        Q_EMIT authNoticeChanged();
    }
}

QString AccountSyncPane::displayName(const AccountCredential& credential) {
    QString name = credential.familyName.value_or(QString()) + credential.givenName.value_or(QString());
    if (name.isEmpty()) {
        name = credential.email.value_or(QString());
    }
    return name.isEmpty() ? QStringLiteral("Apple 用户") : name;
}

void AccountSyncPane::signIn() {
    QPointer<AccountSyncPane> self(this);
    signIn_->signIn([self](std::optional<AccountCredential> credential) {
        if (!self) {
            return;
        }
        if (!credential) {
            self->setAuthNotice(QStringLiteral(
                "当前为本地开发构建（未配置 Apple 开发者签名与 Capability）；正式签名版将直接拉起系统 Apple "
                "登录，当前可继续无门槛本地使用。"));
            return;
        }
        if (self->session_) {
            self->session_->services().defaults()->setValue(signedInNameKey, displayName(*credential));
            Q_EMIT self->valuesChanged();
        }
        self->setAuthNotice(QStringLiteral("已通过 Apple 账号登录。"));
    });
}

void AccountSyncPane::signOut() {
    if (session_) {
        session_->services().defaults()->setValue(signedInNameKey, QString());
        session_->services().defaults()->setValue(syncEnabledKey, false);
        Q_EMIT valuesChanged();
    }
    setAuthNotice(QStringLiteral("已切换回纯本地模式。"));
}

} // namespace mirel::app
