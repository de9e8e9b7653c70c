#pragma once

#include <array>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <QString>
#include <nlohmann/json.hpp>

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

namespace MirelErrorCodes {
inline constexpr std::array<MirelErrorCode, 17> allCases = {
    MirelErrorCode::networkOffline,       MirelErrorCode::networkTimeout,
    MirelErrorCode::rateLimited,          MirelErrorCode::authInvalidKey,
    MirelErrorCode::quotaExceeded,        MirelErrorCode::modelUnavailable,
    MirelErrorCode::contextOverflow,      MirelErrorCode::runtimeCrashed,
    MirelErrorCode::approvalDenied,       MirelErrorCode::toolOutcomeUnknown,
    MirelErrorCode::invalidParams,        MirelErrorCode::invalidProtocolFrame,
    MirelErrorCode::sessionNotFound,      MirelErrorCode::snapshotFallbackRequired,
    MirelErrorCode::conflictRev,          MirelErrorCode::permissionDenied,
    MirelErrorCode::notSupported,
};

// The wire string, e.g. "SESSION_NOT_FOUND".
std::string_view rawValue(MirelErrorCode code);
QString rawValueQ(MirelErrorCode code);
// Exact, case-sensitive match against the table.
std::optional<MirelErrorCode> fromRawValue(std::string_view text);
std::optional<MirelErrorCode> fromRawValue(const QString& text);
} // namespace MirelErrorCodes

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

// JSON: encodes as the wire string; decoding any other text throws.
void to_json(nlohmann::json& j, MirelErrorCode code);
void from_json(const nlohmann::json& j, MirelErrorCode& code);

} // namespace mirel
