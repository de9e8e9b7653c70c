#include "engine/failure_code.h"

#include "http_sse/stream.h"
#include "tools/catalogue.h"

namespace mirel_server {

std::optional<ErrorCode> failure_code(http_sse::SseErrorClass kind) {
    switch (kind) {
    case http_sse::SseErrorClass::Cancelled:
        return std::nullopt;
    case http_sse::SseErrorClass::Auth:
        return ErrorCode::AuthInvalidKey;
    case http_sse::SseErrorClass::ModelUnavailable:
        return ErrorCode::ModelUnavailable;
    case http_sse::SseErrorClass::Network:
    case http_sse::SseErrorClass::TooLarge: // the stream broke off, by our bound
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
