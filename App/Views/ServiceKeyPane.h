#pragma once

#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "Credentials/QexCredentialStore.h"
#include "Session/AppSession.h"
#include "Settings/TarnwellBalanceFetcher.h"

namespace mirel::app {

// The model service's key and account balance in the settings window: the
// TARNWELL_API_KEY entry of ~/.qex/.credentials.yaml, shown only as its
// masked preview, saved (which restarts the engine as qex-base) or cleared,
// and the balance of the account it belongs to. One per opening of the
// window, so every opening starts from nothing.
//
// Every key file access and the balance request run on workers; the key
// travels only into the store and the fetcher, never into a property, a
// log record or a command line.
class ServiceKeyPane : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(mirel::app::AppSession* session READ session WRITE setSession NOTIFY sessionChanged REQUIRED)
    Q_PROPERTY(bool configured READ configured NOTIFY credentialChanged)
    // "…" or "..." and the key's last four characters; empty when not
    // configured.
    Q_PROPERTY(QString maskedPreview READ maskedPreview NOTIFY credentialChanged)
    // The outcome of the last save or clear; empty before the first.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(bool balanceBusy READ balanceBusy NOTIFY balanceChanged)
    Q_PROPERTY(bool hasBalance READ hasBalance NOTIFY balanceChanged)
    // "--" without a balance; "¥" and the total for CNY, else the currency,
    // a space and the total.
    Q_PROPERTY(QString balanceAmount READ balanceAmount NOTIFY balanceChanged)
    // "赠送 … · 充值 … · <currency>"; empty without a balance.
    Q_PROPERTY(QString balanceDetail READ balanceDetail NOTIFY balanceChanged)
    Q_PROPERTY(QString balanceError READ balanceError NOTIFY balanceChanged)
    // Whether a save, clear or status read is under way.
    Q_PROPERTY(bool keyBusy READ keyBusy NOTIFY keyBusyChanged)

public:
    explicit ServiceKeyPane(QObject* parent = nullptr);

    AppSession* session() const { return session_; }
    void setSession(AppSession* session);

    bool configured() const { return status_.configured; }
    QString maskedPreview() const { return status_.maskedPreview.value_or(QString()); }
    const QString& notice() const { return notice_; }
    bool balanceBusy() const { return balanceBusy_ > 0; }
    bool hasBalance() const { return balance_.has_value(); }
    QString balanceAmount() const;
    QString balanceDetail() const;
    const QString& balanceError() const { return balanceError_; }
    bool keyBusy() const { return keyBusy_ > 0; }

    // Reads the stored key's status (the window does this as it opens); an
    // unreadable file counts as not configured.
    Q_INVOKABLE void refreshStatus();
    // Stores the key (trimmed by the store), then re-reads the status and
    // asks the session to switch to the qex-base engine. Blank input does
    // nothing.
    Q_INVOKABLE void save(const QString& apiKey);
    // Removes the entry; the balance is forgotten, the engine left alone.
    Q_INVOKABLE void clear();
    // Asks the balance service, with the key read from the key file.
    Q_INVOKABLE void refreshBalance();
    // The models tab came into view: fetches the balance when none is held
    // and a key is stored.
    Q_INVOKABLE void paneAppeared();
    // Opens a page of the service's web console ("/usage", "/top_up").
    Q_INVOKABLE void openConsole(const QString& path);

    // The web console's address, no trailing slash.
    static QString consoleBaseURL();

Q_SIGNALS:
    void sessionChanged();
    void credentialChanged();
    void noticeChanged();
    void balanceChanged();
    void keyBusyChanged();
    // The key was stored (the field may be emptied).
    void saved();

private:
    QexCredentialStore credentialStore() const;
    void setStatus(const CredentialStatus& status);
    void setNotice(const QString& notice);
    void changeKeyBusy(int delta);

    QPointer<AppSession> session_;
    CredentialStatus status_;
    QString notice_;
    std::optional<AccountBalance> balance_;
    QString balanceError_;
    int balanceBusy_ = 0;
    int keyBusy_ = 0;
    bool statusRead_ = false;
    // The models tab appeared before the status was read.
    bool appearedEarly_ = false;
};

} // namespace mirel::app
