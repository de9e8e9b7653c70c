#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "Seams/LogEvent.h"
#include "Settings/QexProviderCatalog.h"
#include "Transport/HttpClient.h"

namespace mirel {

// Asks a provider's API which models it offers, for each wire style: where
// the list lives, how the key is presented and how the answer is shaped.
// Blocking; run it off the user interface thread. Keeps no state.
struct ProviderModelFetcher {
    static constexpr std::chrono::milliseconds requestTimeout{12000};

    // The list's address: the base trimmed, trailing slashes removed, then
    // "/v1/models" for Anthropic bases not ending in "/v1", "/models"
    // otherwise. Nothing for a blank base or one that is no absolute URL.
    static std::optional<QUrl> modelsEndpointURL(const QString& baseURL, ModelAPIProtocol apiProtocol);

    // The GET request with the wire style's key header. invalidParams for a
    // blank key, no address, or an address that would carry the key in the
    // clear (only https, or plain http to a loopback gateway).
    static UrlRequest buildRequest(const QString& baseURL, ModelAPIProtocol apiProtocol,
                                   const QString& apiKey, std::chrono::milliseconds timeout = requestTimeout);

    // Reads an answer: Google's "models" with "name" and "displayName", or
    // the "data" (else "models") list of "id" and "display_name"/"name";
    // first id wins; sorted by id in file-browser order. JsonReadError for a
    // body that is not JSON, invalidProtocolFrame for a top level that is no
    // object.
    static std::vector<QexSuggestedModel> parseModels(const QByteArray& data, ModelAPIProtocol apiProtocol);

    // Builds, loads (through `loader`, or HttpClient::perform when empty),
    // checks the status and parses. Throws MirelError: invalidParams before
    // any request; authInvalidKey for 401/403, quotaExceeded for 402,
    // rateLimited for 429, modelUnavailable for other statuses;
    // invalidProtocolFrame for an answer that cannot be read; networkTimeout
    // when the service could not be reached. A MirelError from the loader
    // passes unchanged.
    static std::vector<QexSuggestedModel> fetch(const QString& baseURL, ModelAPIProtocol apiProtocol,
                                                const QString& apiKey, const UrlLoader& loader,
                                                std::shared_ptr<LogSink> logger,
                                                std::chrono::milliseconds timeout = requestTimeout);
};

} // namespace mirel
