#pragma once

// The shell tool: one command run by bash in the workspace root.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "log/logutil.h"
#include "tools/catalogue.h"

namespace mirel_server::tools::sandbox {

struct BashResult {
    std::string stdout_text;
    int exit_status = 0; // -1 when a signal ended the shell
};

// Runs "/bin/bash -lc <command>" in the canonical root, in a process group of
// its own, with every secret-shaped variable (system/secret_env.h) removed from
// its environment. An abort (the
// `cancel` flag, checked every 10 ms) ends the whole group.
// The soft limit on open descriptors shell commands start with: the one
// the engine was started with, before it raised its own.
void set_tool_descriptor_limit(uint64_t soft_limit);

std::expected<BashResult, ToolError> run_bash(const std::filesystem::path& root, std::string_view command,
                                              bool approved, const std::shared_ptr<std::atomic<bool>>& cancel,
                                              logutil::LogSink& log);

} // namespace mirel_server::tools::sandbox
