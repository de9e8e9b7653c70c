#pragma once

// The engine's own error codes, as they travel in error responses and in
// "turn.failed" notifications (engine/failure_code.h maps each component's
// failure kind to its code).

namespace mirel_server {

enum class ErrorCode {
    InvalidParams,
    NotSupported,
    RuntimeCrashed,
    SessionNotFound,
    ConflictRev,
    PermissionDenied,
    ApprovalDenied,
    ToolOutcomeUnknown,
    AuthInvalidKey,
    ModelUnavailable,
    NetworkTimeout,
};

// The wire text: "INVALID_PARAMS", "NOT_SUPPORTED", "RUNTIME_CRASHED",
// "SESSION_NOT_FOUND", "CONFLICT_REV", "PERMISSION_DENIED",
// "APPROVAL_DENIED", "TOOL_OUTCOME_UNKNOWN", "AUTH_INVALID_KEY",
// "MODEL_UNAVAILABLE" or "NETWORK_TIMEOUT".
const char* code_text(ErrorCode code);

} // namespace mirel_server
