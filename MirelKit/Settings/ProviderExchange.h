#pragma once

#include <exception>
#include <optional>

#include <QString>

#include "Protocol/MirelErrorCode.h"

namespace mirel {

// Rules shared by the requests that carry a provider key (model lists,
// account balance): how a key is checked and how a failed exchange is
// reported to the settings window.
struct ProviderExchange {
    // The key trimmed of white space and line breaks. invalidParams when it
    // is blank, or holds a control character that would break the header.
    static QString checkedKey(const QString& apiKey);

    // The code for an HTTP status outside 200-299: 401 and 403 a refused
    // key, 402 a spent quota, 429 the request rate, anything else the
    // service not serving the request. Nothing for a success.
    static std::optional<MirelErrorCode> errorForStatus(int status);

    // The code for a loader failure that is not a MirelError: a refused
    // target is a bad address, an over-long body an unreadable answer, every
    // other failure (time-out, no route, TLS) a service that could not be
    // reached.
    static MirelErrorCode errorForLoadFailure(const std::exception_ptr& failure);
};

} // namespace mirel
