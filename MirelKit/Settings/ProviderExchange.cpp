#include "Settings/ProviderExchange.h"

#include "Seams/TextRules.h"
#include "Transport/HttpClient.h"

namespace mirel {

QString ProviderExchange::checkedKey(const QString& apiKey) {
    const QString key = text::trimmedWhitespaceAndNewlines(apiKey);
    if (key.isEmpty()) {
        throw MirelError(MirelErrorCode::invalidParams, "API key is blank");
    }
    for (const QChar c : key) {
        if (c.category() == QChar::Other_Control) {
            throw MirelError(MirelErrorCode::invalidParams, "API key holds a control character");
        }
    }
    return key;
}

std::optional<MirelErrorCode> ProviderExchange::errorForStatus(int status) {
    if (status >= 200 && status <= 299) {
        return std::nullopt;
    }
    switch (status) {
    case 401:
    case 403:
        return MirelErrorCode::authInvalidKey;
    case 402:
        return MirelErrorCode::quotaExceeded;
    case 429:
        return MirelErrorCode::rateLimited;
    default:
        return MirelErrorCode::modelUnavailable;
    }
}

MirelErrorCode ProviderExchange::errorForLoadFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const HttpError& e) {
        switch (e.kind()) {
        case HttpError::Kind::refusedTarget:
            return MirelErrorCode::invalidParams;
        case HttpError::Kind::bodyTooLarge:
            return MirelErrorCode::invalidProtocolFrame;
        default:
            return MirelErrorCode::networkTimeout;
        }
    } catch (...) {
        return MirelErrorCode::networkTimeout;
    }
}

} // namespace mirel
