#include "Views/ServiceKeyPane.h"

#include "Session/SessionServices.h"

#include <QDesktopServices>
#include <QUrl>

#include "Protocol/EngineIdentity.h"
#include "Session/EngineArea.h"
#include "Settings/TarnwellService.h"
#include "Views/SettingsWork.h"

namespace mirel::app {

namespace {

const QString kSaveFailed = QStringLiteral("保存失败，请检查输入格式。");
const QString kSaved = QStringLiteral("已安全写入 ~/.qex/.credentials.yaml（0600），正在重连引擎…");
const QString kClearFailed = QStringLiteral("清除失败。");
const QString kCleared = QStringLiteral("已清除 TARNWELL_API_KEY。");
const QString kNoKey = QStringLiteral("未找到本机 API Key");
const QString kBalanceFailed = QStringLiteral("余额查询失败，请稍后重试");

// The status as the pane shows it; a failed read is "not configured".
CredentialStatus readStatus(const QexCredentialStore& store) {
    try {
        return store.status();
    } catch (const std::exception&) {
        return {};
    }
}

struct KeyChange {
    bool ok = false;
    CredentialStatus status;
};

// Runs one change of the key file and reads its status back; a change that
// throws leaves `ok` false.
template <typename Change> KeyChange changeKeyFile(const QexCredentialStore& store, Change change) {
    KeyChange result;
    try {
        change(store);
    } catch (const std::exception&) {
        return result;
    }
    result.ok = true;
    result.status = readStatus(store);
    return result;
}

struct BalanceAnswer {
    std::optional<AccountBalance> balance;
    QString error;
    bool keyFound = true;
};

} // namespace

ServiceKeyPane::ServiceKeyPane(QObject* parent) : QObject(parent) {}

void ServiceKeyPane::setSession(AppSession* session) {
    if (session_ == session) {
        return;
    }
    session_ = session;
    Q_EMIT sessionChanged();
}

QString ServiceKeyPane::consoleBaseURL() {
    return QStringLiteral("https://platform.tarnwell.com");
}

QexCredentialStore ServiceKeyPane::credentialStore() const {
    return QexCredentialStore(QexCredentialStore::defaultURL(), QexCredentialStore::defaultKeyName(),
                              session_ ? session_->services().logger() : nullptr);
}

QString ServiceKeyPane::balanceAmount() const {
    if (!balance_) {
        return QStringLiteral("--");
    }
    if (balance_->currency.toUpper() == QLatin1String("CNY")) {
        return QStringLiteral("¥") + balance_->totalBalance;
    }
    return balance_->currency + QLatin1Char(' ') + balance_->totalBalance;
}

QString ServiceKeyPane::balanceDetail() const {
    if (!balance_) {
        return QString();
    }
    return QStringLiteral("赠送 %1 · 充值 %2 · %3")
        .arg(balance_->grantedBalance, balance_->toppedUpBalance, balance_->currency);
}

void ServiceKeyPane::setStatus(const CredentialStatus& status) {
    statusRead_ = true;
    if (status_ == status) {
        return;
    }
    status_ = status;
    Q_EMIT credentialChanged();
}

void ServiceKeyPane::setNotice(const QString& notice) {
    if (notice_ == notice) {
        return;
    }
    notice_ = notice;
    Q_EMIT noticeChanged();
}

void ServiceKeyPane::changeKeyBusy(int delta) {
    const bool was = keyBusy();
    keyBusy_ += delta;
    if (was != keyBusy()) {
        Q_EMIT keyBusyChanged();
    }
}

void ServiceKeyPane::refreshStatus() {
    changeKeyBusy(1);
    runOffMainThread(
        this, [store = credentialStore()] { return readStatus(store); },
        [this](const CredentialStatus& status) {
            changeKeyBusy(-1);
            setStatus(status);
            if (appearedEarly_) {
                appearedEarly_ = false;
                paneAppeared();
            }
        });
}

void ServiceKeyPane::save(const QString& apiKey) {
    if (apiKey.trimmed().isEmpty()) {
        return;
    }
    changeKeyBusy(1);
    runOffMainThread(
        this,
        [store = credentialStore(), apiKey] {
            return changeKeyFile(store, [&](const QexCredentialStore& s) { s.save(apiKey); });
        },
        [this](const KeyChange& change) {
            changeKeyBusy(-1);
            if (!change.ok) {
                setNotice(kSaveFailed);
                return;
            }
            setStatus(change.status);
            setNotice(kSaved);
            Q_EMIT saved();
            if (session_) {
                session_->engine()->switchEngine(EngineKind::qexBase);
            }
        });
}

void ServiceKeyPane::clear() {
    changeKeyBusy(1);
    runOffMainThread(
        this,
        [store = credentialStore()] {
            return changeKeyFile(store, [&](const QexCredentialStore& s) { s.clear(); });
        },
        [this](const KeyChange& change) {
            changeKeyBusy(-1);
            if (!change.ok) {
                setNotice(kClearFailed);
                return;
            }
            setStatus(change.status);
            if (balance_) {
                balance_.reset();
                Q_EMIT balanceChanged();
            }
            setNotice(kCleared);
        });
}

void ServiceKeyPane::refreshBalance() {
    ++balanceBusy_;
    balanceError_.clear();
    Q_EMIT balanceChanged();
    const QString serviceBaseURL = session_ ? TarnwellService::baseURL(*session_->services().defaults())
                                            : TarnwellService::defaultBaseURL();
    runOffMainThread(
        this,
        [logger = session_ ? session_->services().logger() : nullptr, serviceBaseURL] {
            BalanceAnswer answer;
            const auto key = QexCredentialStore::readTarnwellApiKey();
            if (!key) {
                answer.keyFound = false;
                answer.error = kNoKey;
                return answer;
            }
            try {
                answer.balance = TarnwellBalanceFetcher::fetch(*key, {}, logger, serviceBaseURL);
            } catch (const std::exception&) {
                answer.error = kBalanceFailed;
            }
            return answer;
        },
        [this](const BalanceAnswer& answer) {
            --balanceBusy_;
            balanceError_ = answer.error;
            // A missing key keeps the balance already shown; a failed query
            // drops it.
            if (answer.balance || answer.keyFound) {
                balance_ = answer.balance;
            }
            Q_EMIT balanceChanged();
        });
}

void ServiceKeyPane::paneAppeared() {
    if (!statusRead_) {
        appearedEarly_ = true;
        return;
    }
    if (!balance_ && status_.configured) {
        refreshBalance();
    }
}

void ServiceKeyPane::openConsole(const QString& path) {
    const QUrl url(consoleBaseURL() + path);
    if (url.isValid()) {
        QDesktopServices::openUrl(url);
    }
}

} // namespace mirel::app
