#include "EngineTurns.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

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

namespace {

// The text of /proc/<pid>/stat; "" once the process is gone (reading the
// file of a process that ends meanwhile fails, and must not throw).
std::string procStat(const char* pid) {
    int fd = ::open((std::string("/proc/") + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "";
    char buf[1024];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

} // namespace

// Calls `each(state, ppid, pgrp)` for every process there is.
template <class Each> void forEachProcess(Each&& each) {
    DIR* d = ::opendir("/proc");
    if (!d)
        return;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        const std::string all = procStat(e->d_name);
        auto close = all.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        long ppid = 0, pgrp = 0;
        // "pid (comm) state ppid pgrp ...": comm may hold spaces or brackets.
        if (std::sscanf(all.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3)
            each(state, ppid, pgrp);
    }
    ::closedir(d);
}

int liveMembers(pid_t group) {
    int n = 0;
    forEachProcess([&](char state, long, long pgrp) {
        if (pgrp == group && state != 'Z')
            ++n;
    });
    return n;
}

int zombieChildren(pid_t parent) {
    int n = 0;
    forEachProcess([&](char state, long ppid, long) {
        if (ppid == parent && state == 'Z')
            ++n;
    });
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
