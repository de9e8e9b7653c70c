#include "EngineTurns.h"

#include <dirent.h>

#include <fstream>
#include <sstream>

#include <stdexcept>

#include "TempDir.h"
#include "Wait.h"

namespace mirel::testing {

using nlohmann::json;
namespace fs = std::filesystem;

EngineProcess::Options against(const ScriptedModelServer& model,
                               std::map<std::string, std::optional<std::string>> extra) {
    EngineProcess::Options o;
    o.env["MIREL_LLM_BASE_URL"] = model.baseUrl();
    for (auto& [k, v] : extra)
        o.env[k] = v;
    return o;
}

Seen follow(LineClient& client, const std::string& turnId,
            const std::function<std::optional<std::string>(const json&)>& answer,
            const std::function<void(const std::string&)>& onEvent) {
    Seen seen;
    for (;;) {
        auto line = client.readJson(30s);
        if (!line) {
            seen.events.push_back("<timeout>");
            return seen;
        }
        std::string method = line->value("method", "");
        std::string ev;
        if (method == "approval/request") {
            ev = "ask:" + (*line)["params"]["toolName"].get<std::string>() + ":" +
                 (*line)["params"]["commandPreview"].get<std::string>();
            seen.events.push_back(ev);
            seen.lines.push_back(*line);
            if (onEvent)
                onEvent(ev);
            if (answer) {
                if (auto d = answer(*line)) {
                    client.send({{"jsonrpc", "2.0"}, {"id", (*line)["id"]}, {"result", {{"decision", *d}}}});
                }
            }
            continue;
        }
        if (!line->contains("params") || (*line)["params"].value("turnId", "") != turnId)
            continue;
        const json& p = (*line)["params"];
        if (method == "turn.stream.delta")
            ev = "delta:" + p["delta"].get<std::string>();
        else if (method == "turn.tool.update")
            ev = "tool:" + p["name"].get<std::string>() + ":" + p["status"].get<std::string>();
        else if (method == "turn.done")
            ev = "done";
        else if (method == "turn.stopped")
            ev = "stopped";
        else if (method == "turn.failed")
            ev = "failed:" + p.value("code", "");
        else
            ev = method;
        seen.events.push_back(ev);
        seen.lines.push_back(*line);
        if (onEvent)
            onEvent(ev);
        if (ev == "done" || ev == "stopped" || ev.rfind("failed:", 0) == 0)
            return seen;
    }
}

std::string startTurn(LineClient& client, const json& params) {
    auto resp = client.request("turn/send", params);
    if (!resp || !resp->contains("result")) {
        throw std::runtime_error("turn/send failed: " + (resp ? resp->dump() : std::string("no answer")));
    }
    return (*resp)["result"]["turnId"].get<std::string>();
}

int liveMembers(pid_t group) {
    int n = 0;
    DIR* d = ::opendir("/proc");
    if (!d)
        return 0;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
        std::string all((std::istreambuf_iterator<char>(in)), {});
        auto close = all.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(all.substr(close + 2));
        std::string state;
        long ppid, pgrp;
        rest >> state >> ppid >> pgrp;
        if (pgrp == group && state != "Z")
            ++n;
    }
    ::closedir(d);
    return n;
}

pid_t shellGroup(const fs::path& file, int members) {
    if (!waitUntil([&] { return fs::exists(file) && fs::file_size(file) > 0; }))
        return 0;
    pid_t group = std::stoi(readFile(file));
    return waitUntil([&] { return liveMembers(group) >= members; }) ? group : 0;
}

uint64_t processMemory(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            std::istringstream value(line.substr(field.size() + 1));
            uint64_t kib = 0;
            value >> kib;
            return kib * 1024;
        }
    }
    return 0;
}

} // namespace mirel::testing
