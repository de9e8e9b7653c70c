#pragma once

// The one mapping from each component's failure kind to the engine's error
// code a turn fails with.

#include <optional>

#include "text/error_code.h"

namespace mirel_server::http_sse {
enum class SseErrorClass;
}
namespace mirel_server::tools::sandbox {
enum class ToolError;
}

namespace mirel_server {

// The code a turn fails with when its model stream fails; nullopt for an
// abort, which stops the turn instead.
std::optional<ErrorCode> failure_code(http_sse::SseErrorClass kind);
// The code a turn fails with when a workspace tool fails for a reason other
// than the turn's own abort: a path outside the workspace is a permission
// failure, a refused approval is one, anything else leaves the tool's
// outcome unknown.
ErrorCode failure_code(tools::sandbox::ToolError error);

} // namespace mirel_server
