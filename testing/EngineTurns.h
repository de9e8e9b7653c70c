#pragma once

// Chat turns against a real engine, as a client on its socket sees them.
//
//   ScriptedModelServer model;
//   EngineProcess engine(against(model));
//   auto client = engine.connect();
//   auto seen = follow(*client, startTurn(*client, {{"text", "hi"}}),
//                      [](const json&) { return std::optional<std::string>("once"); });
//   seen.events  // {"delta:hi", "tool:bash:pending_approval", "ask:bash:ls", ..., "done"}

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "EngineProcess.h"
#include "ScriptedModelServer.h"

namespace mirel::testing {

// Options for an engine whose language model is `model`, plus `extra`
// environment variables (an empty optional removes one).
EngineProcess::Options against(const ScriptedModelServer& model,
                               std::map<std::string, std::optional<std::string>> extra = {});

// What a client saw of one turn, in a short form: "delta:x",
// "tool:bash:running", "ask:bash:<preview>", "done", "stopped", "failed:CODE";
// "<timeout>" when nothing came for 30 s. `lines` are the lines behind them.
struct Seen {
    std::vector<std::string> events;
    std::vector<nlohmann::json> lines;
};

// Reads one turn's lines to its end. `answer` decides each approval request
// (nullopt leaves it unanswered); `onEvent` may act on each short form.
Seen follow(LineClient& client, const std::string& turnId,
            const std::function<std::optional<std::string>(const nlohmann::json&)>& answer = nullptr,
            const std::function<void(const std::string&)>& onEvent = nullptr);

// Sends turn/send and returns the new turn's id; throws (failing the test)
// when the engine did not start one.
std::string startTurn(LineClient& client, const nlohmann::json& params);

// Members of a process group that are alive (zombies waiting for a reaper
// do not count).
int liveMembers(pid_t group);

// Children of `parent` that have ended and wait to be reaped.
int zombieChildren(pid_t parent);

// The process group a shell command wrote into `file` (its $$), once the
// group has at least `members` live members; 0 when that never happens.
pid_t shellGroup(const std::filesystem::path& file, int members);

// A field of /proc/<pid>/status in bytes ("VmRSS", "VmHWM"); 0 when unreadable.
uint64_t processMemory(pid_t pid, const std::string& field);

} // namespace mirel::testing
