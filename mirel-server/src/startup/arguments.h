#pragma once

// The engine's command line:
//   --qex-base               serve the qex-base kind
//   --launch-token-fd <n>    read the launch token (32 to 128 hex digits,
//                            ended by a line feed or the end of input) from
//                            descriptor n, then close it
//   --parent-pid <pid>       the application that started the engine: the
//                            engine ends when that process does
// Any other argument is ignored, so that an engine started by an older or
// newer application still starts.

#include <expected>
#include <string>

#include "config/config.h"

namespace mirel_server {

inline constexpr const char* kLaunchTokenFdArgument = "--launch-token-fd";
inline constexpr const char* kParentPidArgument = "--parent-pid";

// Applies the arguments to `config`; the reason when one of them is malformed
// (a flag without its value, a descriptor without a token).
std::expected<void, std::string> apply_arguments(int argc, char** argv, ServerConfig& config);

// The launch token read from `fd` (which is closed either way), or the reason
// it is not one.
std::expected<std::string, std::string> read_launch_token(int fd);

} // namespace mirel_server
