#include "Settings/ProviderModelFetcher.h"

#include <algorithm>
#include <set>

#include "Seams/TextRules.h"
#include "Logging/ComponentLogger.h"
#include "Protocol/JsonReader.h"
#include "Protocol/MirelErrorCode.h"
#include "Settings/ProviderExchange.h"

namespace mirel {

namespace {

using nlohmann::json;

bool isArrayOfObjects(const json* value) {
    return value && value->is_array() &&
           std::all_of(value->begin(), value->end(), [](const json& e) { return e.is_object(); });
}

const json* member(const json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

QString stringMember(const json& object, const char* key) {
    const json* v = member(object, key);
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString();
}

// Google lists every model; only those that can generate content are chat
// models. A list of strings without "generateContent" rules the entry out;
// no list (or one of another shape) keeps it.
bool generatesContent(const json& entry) {
    const json* methods = member(entry, "supportedGenerationMethods");
    if (!methods || !methods->is_array()) {
        return true;
    }
    if (!std::all_of(methods->begin(), methods->end(), [](const json& m) { return m.is_string(); })) {
        return true;
    }
    return std::any_of(methods->begin(), methods->end(),
                       [](const json& m) { return m.get_ref<const std::string&>() == "generateContent"; });
}

} // namespace

std::optional<QUrl> ProviderModelFetcher::modelsEndpointURL(const QString& baseURL,
                                                            ModelAPIProtocol apiProtocol) {
    QString base = text::trimmedWhitespaceAndNewlines(baseURL);
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    if (base.isEmpty()) {
        return std::nullopt;
    }
    if (apiProtocol == ModelAPIProtocol::anthropicMessages && !base.endsWith(QLatin1String("/v1"))) {
        base += QLatin1String("/v1/models");
    } else {
        base += QLatin1String("/models");
    }
    QUrl url(base, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

UrlRequest ProviderModelFetcher::buildRequest(const QString& baseURL, ModelAPIProtocol apiProtocol,
                                              const QString& apiKey, std::chrono::milliseconds timeout) {
    const QString key = ProviderExchange::checkedKey(apiKey);
    const auto url = modelsEndpointURL(baseURL, apiProtocol);
    if (!url) {
        throw MirelError(MirelErrorCode::invalidParams, "no model-list address for that base");
    }
    if (!HttpClient::isPermittedTarget(*url)) {
        throw MirelError(MirelErrorCode::invalidParams,
                         "a key is only sent over https, or plain http to a loopback address");
    }
    UrlRequest request;
    request.url = *url;
    request.method = "GET";
    request.timeout = timeout;
    const QByteArray keyBytes = key.toUtf8();
    switch (apiProtocol) {
    case ModelAPIProtocol::anthropicMessages:
        request.headers = {{"x-api-key", keyBytes}, {"anthropic-version", "2023-06-01"}};
        break;
    case ModelAPIProtocol::googleGenerativeAI:
        request.headers = {{"x-goog-api-key", keyBytes}};
        break;
    case ModelAPIProtocol::openaiCompletions:
    case ModelAPIProtocol::openaiResponses:
    case ModelAPIProtocol::mistralConversations:
        request.headers = {{"Authorization", "Bearer " + keyBytes}};
        break;
    }
    return request;
}

std::vector<QexSuggestedModel> ProviderModelFetcher::parseModels(const QByteArray& data,
                                                                 ModelAPIProtocol apiProtocol) {
    const json root = parseJsonStrict(std::string_view(data.constData(), size_t(data.size())));
    if (!root.is_object()) {
        throw MirelError(MirelErrorCode::invalidProtocolFrame, "model list is not a JSON object");
    }
    std::vector<QexSuggestedModel> models;
    std::set<QString> taken;

    if (apiProtocol == ModelAPIProtocol::googleGenerativeAI) {
        const json* entries = member(root, "models");
        if (isArrayOfObjects(entries)) {
            for (const auto& entry : *entries) {
                if (!generatesContent(entry)) {
                    continue;
                }
                QString id = stringMember(entry, "name");
                if (id.startsWith(QLatin1String("models/"))) {
                    id.remove(0, 7);
                }
                if (id.isEmpty() || !taken.insert(id).second) {
                    continue;
                }
                const QString display =
                    text::trimmedWhitespaceAndNewlines(stringMember(entry, "displayName"));
                models.push_back({display.isEmpty() ? id : display, id});
            }
        }
    } else {
        const json* entries = member(root, "data");
        if (!isArrayOfObjects(entries)) {
            entries = member(root, "models");
        }
        if (isArrayOfObjects(entries)) {
            for (const auto& entry : *entries) {
                const QString id = stringMember(entry, "id");
                if (id.isEmpty() || !taken.insert(id).second) {
                    continue;
                }
                // A "display_name" that is blank does not fall back to "name".
                const json* candidate = member(entry, "display_name");
                if (!candidate || !candidate->is_string()) {
                    candidate = member(entry, "name");
                }
                QString display;
                if (candidate && candidate->is_string()) {
                    display = text::trimmedWhitespaceAndNewlines(
                        QString::fromStdString(candidate->get<std::string>()));
                }
                models.push_back({display.isEmpty() ? id : display, id});
            }
        }
    }

    std::stable_sort(models.begin(), models.end(),
                     [](const QexSuggestedModel& a, const QexSuggestedModel& b) {
                         return text::localizedStandardCompare(a.modelId, b.modelId) < 0;
                     });
    return models;
}

std::vector<QexSuggestedModel> ProviderModelFetcher::fetch(const QString& baseURL,
                                                           ModelAPIProtocol apiProtocol,
                                                           const QString& apiKey, const UrlLoader& loader,
                                                           std::shared_ptr<LogSink> logger,
                                                           std::chrono::milliseconds timeout) {
    const ComponentLogger log(std::move(logger), QStringLiteral("settings.models"));
    const QString protocol = rawValue(apiProtocol);
    const auto failed = [&](const QString& reason) {
        log.emitUnstamped(QStringLiteral("WARN"), QStringLiteral("models_fetch_failed"),
                          {{QStringLiteral("reason"), reason}, {QStringLiteral("protocol"), protocol}});
    };

    const UrlRequest request = buildRequest(baseURL, apiProtocol, apiKey, timeout);

    UrlResponse response;
    try {
        response = loader ? loader(request) : HttpClient::perform(request);
    } catch (const MirelError&) {
        throw;
    } catch (...) {
        failed(QStringLiteral("transport"));
        throw MirelError(ProviderExchange::errorForLoadFailure(std::current_exception()));
    }

    if (const auto code = ProviderExchange::errorForStatus(response.status)) {
        log.emitUnstamped(QStringLiteral("WARN"), QStringLiteral("models_fetch_http_error"),
                          {{QStringLiteral("status"), QString::number(response.status)},
                           {QStringLiteral("protocol"), protocol}});
        throw MirelError(*code, "model list answered HTTP " + std::to_string(response.status));
    }

    std::vector<QexSuggestedModel> models;
    try {
        models = parseModels(response.body, apiProtocol);
    } catch (const MirelError&) {
        throw;
    } catch (const std::exception&) {
        // An answer that is not JSON is the service's fault, not the network's.
        failed(rawValue(MirelErrorCode::invalidProtocolFrame));
        throw MirelError(MirelErrorCode::invalidProtocolFrame, "model list is not JSON");
    }
    log.emitUnstamped(
        QStringLiteral("INFO"), QStringLiteral("models_fetched"),
        {{QStringLiteral("count"), QString::number(models.size())}, {QStringLiteral("protocol"), protocol}});
    return models;
}

} // namespace mirel
