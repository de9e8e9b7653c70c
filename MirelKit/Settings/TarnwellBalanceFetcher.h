#pragma once

#include <chrono>
#include <memory>

#include <QByteArray>
#include <QString>

#include "Seams/LogEvent.h"
#include "Settings/TarnwellService.h"
#include "Transport/HttpClient.h"

namespace mirel {

// The balance of the account that owns a Tarnwell key; amounts are kept as
// the service writes them.
struct AccountBalance {
    QString currency = QStringLiteral("CNY");
    QString totalBalance = QStringLiteral("0");
    QString grantedBalance = QStringLiteral("0");
    QString toppedUpBalance = QStringLiteral("0");

    friend bool operator==(const AccountBalance&, const AccountBalance&) = default;
};

// Asks the Tarnwell service for an account balance. Blocking; keeps no state.
struct TarnwellBalanceFetcher {
    static constexpr std::chrono::milliseconds requestTimeout{60000};

    // GET {serviceBaseURL}/user/balance with the key as a bearer credential.
    // invalidParams for a blank key or an address that would carry it in
    // the clear.
    static UrlRequest buildRequest(const QString& apiKey,
                                   const QString& serviceBaseURL = TarnwellService::defaultBaseURL(),
                                   std::chrono::milliseconds timeout = requestTimeout);

    // Loads through `loader` (HttpClient::perform when empty) and parses.
    // Throws MirelError: invalidParams before any request (nothing logged);
    // otherwise, after logging "balance_failed", authInvalidKey for
    // 401/403, quotaExceeded for 402, rateLimited for 429, modelUnavailable
    // for other statuses, invalidProtocolFrame for an answer that cannot be
    // read, networkTimeout when the service could not be reached, or the
    // loader's own MirelError. `serviceBaseURL` is the Tarnwell address
    // setting (TarnwellService::baseURL).
    static AccountBalance fetch(const QString& apiKey, const UrlLoader& loader,
                                std::shared_ptr<LogSink> logger,
                                const QString& serviceBaseURL = TarnwellService::defaultBaseURL(),
                                std::chrono::milliseconds timeout = requestTimeout);

    // Reads the first element of "balance_infos"; strings as they are,
    // numbers as their decimal text, anything else the default. JsonReadError
    // for a body that is not JSON, invalidProtocolFrame without a non-empty
    // array of objects.
    static AccountBalance parse(const QByteArray& data);
};

} // namespace mirel
