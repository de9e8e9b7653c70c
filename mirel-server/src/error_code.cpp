#include "error_code.h"

#include "http_sse/stream.h"
#include "tools/catalogue.h"

namespace mirel_server {

const char* code_text(ErrorCode code) {
    switch (code) {
    case ErrorCode::InvalidParams:
        return "INVALID_PARAMS";
    case ErrorCode::NotSupported:
        return "NOT_SUPPORTED";
    case ErrorCode::RuntimeCrashed:
        return "RUNTIME_CRASHED";
    case ErrorCode::SessionNotFound:
        return "SESSION_NOT_FOUND";
    case ErrorCode::ConflictRev:
        return "CONFLICT_REV";
    case ErrorCode::PermissionDenied:
        return "PERMISSION_DENIED";
    case ErrorCode::ApprovalDenied:
        return "APPROVAL_DENIED";
    case ErrorCode::ToolOutcomeUnknown:
        return "TOOL_OUTCOME_UNKNOWN";
    case ErrorCode::AuthInvalidKey:
        return "AUTH_INVALID_KEY";
    case ErrorCode::ModelUnavailable:
        return "MODEL_UNAVAILABLE";
    case ErrorCode::NetworkTimeout:
        return "NETWORK_TIMEOUT";
    }
    return "RUNTIME_CRASHED";
}

std::optional<ErrorCode> failure_code(http_sse::SseErrorClass kind) {
    switch (kind) {
    case http_sse::SseErrorClass::Cancelled:
        return std::nullopt;
    case http_sse::SseErrorClass::Auth:
        return ErrorCode::AuthInvalidKey;
    case http_sse::SseErrorClass::ModelUnavailable:
        return ErrorCode::ModelUnavailable;
    case http_sse::SseErrorClass::Network:
        return ErrorCode::NetworkTimeout;
    }
    return ErrorCode::NetworkTimeout;
}

ErrorCode failure_code(tools::sandbox::ToolError error) {
    switch (error) {
    case tools::sandbox::ToolError::SandboxDenied:
        return ErrorCode::PermissionDenied;
    case tools::sandbox::ToolError::NotApproved:
        return ErrorCode::ApprovalDenied;
    default:
        return ErrorCode::ToolOutcomeUnknown;
    }
}

} // namespace mirel_server
