#include "Protocol/MirelErrorCode.h"

namespace mirel {

namespace {
constexpr std::array<std::string_view, 17> kWire = {
    "NETWORK_OFFLINE",       "NETWORK_TIMEOUT",
    "RATE_LIMITED",          "AUTH_INVALID_KEY",
    "QUOTA_EXCEEDED",        "MODEL_UNAVAILABLE",
    "CONTEXT_OVERFLOW",      "RUNTIME_CRASHED",
    "APPROVAL_DENIED",       "TOOL_OUTCOME_UNKNOWN",
    "INVALID_PARAMS",        "INVALID_PROTOCOL_FRAME",
    "SESSION_NOT_FOUND",     "SNAPSHOT_FALLBACK_REQUIRED",
    "CONFLICT_REV",          "PERMISSION_DENIED",
    "NOT_SUPPORTED",
};
} // namespace

namespace MirelErrorCodes {
std::string_view rawValue(MirelErrorCode code) { return kWire[static_cast<size_t>(code)]; }

QString rawValueQ(MirelErrorCode code) {
    auto v = rawValue(code);
    return QString::fromLatin1(v.data(), static_cast<qsizetype>(v.size()));
}

std::optional<MirelErrorCode> fromRawValue(std::string_view text) {
    for (size_t i = 0; i < kWire.size(); ++i) {
        if (kWire[i] == text) {
            return static_cast<MirelErrorCode>(i);
        }
    }
    return std::nullopt;
}

std::optional<MirelErrorCode> fromRawValue(const QString& text) { return fromRawValue(text.toStdString()); }
} // namespace MirelErrorCodes

MirelError::MirelError(MirelErrorCode code)
    : std::runtime_error(std::string(MirelErrorCodes::rawValue(code))), code_(code) {}

MirelError::MirelError(MirelErrorCode code, const std::string& detail)
    : std::runtime_error(std::string(MirelErrorCodes::rawValue(code)) + ": " + detail), code_(code) {}

QString failureCode(const std::exception_ptr& failure, MirelErrorCode fallback) {
    try {
        std::rethrow_exception(failure);
    } catch (const MirelError& e) {
        return MirelErrorCodes::rawValueQ(e.code());
    } catch (...) {
        return MirelErrorCodes::rawValueQ(fallback);
    }
}

void to_json(nlohmann::json& j, MirelErrorCode code) { j = std::string(MirelErrorCodes::rawValue(code)); }

void from_json(const nlohmann::json& j, MirelErrorCode& code) {
    if (!j.is_string()) {
        throw nlohmann::json::type_error::create(302, "error code must be a string", &j);
    }
    auto parsed = MirelErrorCodes::fromRawValue(j.get_ref<const std::string&>());
    if (!parsed) {
        throw nlohmann::json::other_error::create(501, "unknown error code", &j);
    }
    code = *parsed;
}

} // namespace mirel
