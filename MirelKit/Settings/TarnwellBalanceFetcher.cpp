#include "Settings/TarnwellBalanceFetcher.h"

#include <algorithm>

#include "Seams/TextRules.h"
#include "Logging/ComponentLogger.h"
#include "Protocol/JsonReader.h"
#include "Protocol/MirelErrorCode.h"
#include "Settings/ProviderExchange.h"

namespace mirel {

namespace {

using nlohmann::json;

QString amountText(const json& element, const char* key, const QString& fallback) {
    auto it = element.find(key);
    if (it == element.end()) {
        return fallback;
    }
    if (it->is_string()) {
        return QString::fromStdString(it->get<std::string>());
    }
    if (it->is_number()) {
        return QString::fromStdString(it->dump());
    }
    return fallback;
}

} // namespace

UrlRequest TarnwellBalanceFetcher::buildRequest(const QString& apiKey, const QString& serviceBaseURL,
                                                std::chrono::milliseconds timeout) {
    const QString key = ProviderExchange::checkedKey(apiKey);
    QString base = text::trimmedWhitespaceAndNewlines(serviceBaseURL);
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    const QUrl url(base + QStringLiteral("/user/balance"), QUrl::StrictMode);
    if (base.isEmpty() || !HttpClient::isPermittedTarget(url)) {
        throw MirelError(MirelErrorCode::invalidParams,
                         "a key is only sent over https, or plain http to a loopback address");
    }
    UrlRequest request;
    request.url = url;
    request.method = "GET";
    request.timeout = timeout;
    request.headers = {{"Authorization", "Bearer " + key.toUtf8()}};
    return request;
}

AccountBalance TarnwellBalanceFetcher::fetch(const QString& apiKey, const UrlLoader& loader,
                                             std::shared_ptr<LogSink> logger, const QString& serviceBaseURL,
                                             std::chrono::milliseconds timeout) {
    const UrlRequest request = buildRequest(apiKey, serviceBaseURL, timeout);
    const ComponentLogger log(std::move(logger), QStringLiteral("settings.balance"));
    const auto failed = [&](const QString& reason) {
        log.emitUnstamped(QStringLiteral("INFO"), QStringLiteral("balance_failed"),
                          {{QStringLiteral("reason"), reason}});
    };

    const auto failedWith = [&](MirelErrorCode code, const std::string& detail) {
        failed(rawValue(code));
        return MirelError(code, detail);
    };

    UrlResponse response;
    try {
        response = loader ? loader(request) : HttpClient::perform(request);
    } catch (const MirelError& e) {
        failed(rawValue(e.code()));
        throw;
    } catch (...) {
        failed(QStringLiteral("transport"));
        throw MirelError(ProviderExchange::errorForLoadFailure(std::current_exception()));
    }
    if (const auto code = ProviderExchange::errorForStatus(response.status)) {
        throw failedWith(*code, "balance answered HTTP " + std::to_string(response.status));
    }
    try {
        return parse(response.body);
    } catch (const MirelError& e) {
        throw failedWith(e.code(), e.what());
    } catch (const std::exception&) {
        // An answer that is not JSON is the service's fault, not the network's.
        throw failedWith(MirelErrorCode::invalidProtocolFrame, "balance answer is not JSON");
    }
}

AccountBalance TarnwellBalanceFetcher::parse(const QByteArray& data) {
    const json root = parseJsonStrict(std::string_view(data.constData(), size_t(data.size())));
    const json* infos = nullptr;
    if (root.is_object()) {
        auto it = root.find("balance_infos");
        if (it != root.end()) {
            infos = &*it;
        }
    }
    if (!infos || !infos->is_array() || infos->empty() ||
        !std::all_of(infos->begin(), infos->end(), [](const json& e) { return e.is_object(); })) {
        throw MirelError(MirelErrorCode::invalidProtocolFrame, "no balance_infos in the answer");
    }
    const json& first = infos->front();
    const AccountBalance defaults;
    return AccountBalance{
        amountText(first, "currency", defaults.currency),
        amountText(first, "total_balance", defaults.totalBalance),
        amountText(first, "granted_balance", defaults.grantedBalance),
        amountText(first, "topped_up_balance", defaults.toppedUpBalance),
    };
}

} // namespace mirel
