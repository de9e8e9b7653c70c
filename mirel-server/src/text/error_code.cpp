#include "text/error_code.h"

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

} // namespace mirel_server
