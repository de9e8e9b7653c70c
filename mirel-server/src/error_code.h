#pragma once

// The engine's own error codes, as they travel in error responses and in
// "turn.failed" notifications, and the one mapping from each component's
// failure kind to its code.

#include <optional>

namespace mirel_server::http_sse {
enum class SseErrorClass;
}
namespace mirel_server::tools::sandbox {
enum class ToolError;
}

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

// The code a turn fails with when its model stream fails; nullopt for an
// abort, which stops the turn instead.
std::optional<ErrorCode> failure_code(http_sse::SseErrorClass kind);
// The code a turn fails with when a workspace tool fails for a reason other
// than the turn's own abort: a path outside the workspace is a permission
// failure, a refused approval is one, anything else leaves the tool's
// outcome unknown.
ErrorCode failure_code(tools::sandbox::ToolError error);

} // namespace mirel_server
