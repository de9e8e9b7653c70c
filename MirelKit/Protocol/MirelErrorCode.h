#pragma once

#include <array>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <QString>
#include <nlohmann/json.hpp>

#include "Protocol/WireEnum.h"

namespace mirel {

// The error of every engine-facing operation; travels on the wire as its
// upper-snake-case text. The order is the wire table's order.
enum class MirelErrorCode {
    networkOffline,
    networkTimeout,
    rateLimited,
    authInvalidKey,
    quotaExceeded,
    modelUnavailable,
    contextOverflow,
    runtimeCrashed,
    approvalDenied,
    toolOutcomeUnknown,
    invalidParams,
    invalidProtocolFrame,
    sessionNotFound,
    snapshotFallbackRequired,
    conflictRev,
    permissionDenied,
    notSupported,
};

// The wire texts, e.g. "SESSION_NOT_FOUND".
template <> struct EnumTexts<MirelErrorCode> {
    static constexpr std::string_view name = "error code";
    static constexpr std::array<EnumText<MirelErrorCode>, 17> cases{{
        {MirelErrorCode::networkOffline, "NETWORK_OFFLINE"},
        {MirelErrorCode::networkTimeout, "NETWORK_TIMEOUT"},
        {MirelErrorCode::rateLimited, "RATE_LIMITED"},
        {MirelErrorCode::authInvalidKey, "AUTH_INVALID_KEY"},
        {MirelErrorCode::quotaExceeded, "QUOTA_EXCEEDED"},
        {MirelErrorCode::modelUnavailable, "MODEL_UNAVAILABLE"},
        {MirelErrorCode::contextOverflow, "CONTEXT_OVERFLOW"},
        {MirelErrorCode::runtimeCrashed, "RUNTIME_CRASHED"},
        {MirelErrorCode::approvalDenied, "APPROVAL_DENIED"},
        {MirelErrorCode::toolOutcomeUnknown, "TOOL_OUTCOME_UNKNOWN"},
        {MirelErrorCode::invalidParams, "INVALID_PARAMS"},
        {MirelErrorCode::invalidProtocolFrame, "INVALID_PROTOCOL_FRAME"},
        {MirelErrorCode::sessionNotFound, "SESSION_NOT_FOUND"},
        {MirelErrorCode::snapshotFallbackRequired, "SNAPSHOT_FALLBACK_REQUIRED"},
        {MirelErrorCode::conflictRev, "CONFLICT_REV"},
        {MirelErrorCode::permissionDenied, "PERMISSION_DENIED"},
        {MirelErrorCode::notSupported, "NOT_SUPPORTED"},
    }};
};

// The exception form: MirelKit throws this wherever an engine-facing call fails.
class MirelError : public std::runtime_error {
public:
    explicit MirelError(MirelErrorCode code);
    MirelError(MirelErrorCode code, const std::string& detail);
    MirelErrorCode code() const noexcept { return code_; }
    friend bool operator==(const MirelError& a, const MirelError& b) { return a.code_ == b.code_; }

private:
    MirelErrorCode code_;
};

// The wire text of the failure in flight, for a log record or a failed line:
// a MirelError's own code, any other exception as `fallback`.
QString failureCode(const std::exception_ptr& failure, MirelErrorCode fallback);

} // namespace mirel
