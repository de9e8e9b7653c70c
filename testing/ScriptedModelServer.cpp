#include "ScriptedModelServer.h"

#include <nlohmann/json.hpp>

namespace mirel::testing {

using nlohmann::json;

std::string sseDeltaEvent(const std::string& text) {
    json j = {{"choices", json::array({{{"delta", {{"content", text}}}, {"index", 0}}})}};
    return "data: " + j.dump() + "\n";
}

std::string sseToolCallEvent(const std::string& callId, const std::string& name,
                             const std::string& arguments) {
    json call = {
        {"index", 0}, {"type", "function"}, {"function", {{"name", name}, {"arguments", arguments}}}};
    if (!callId.empty())
        call["id"] = callId;
    json j = {{"choices", json::array({{{"delta", {{"tool_calls", json::array({call})}}}, {"index", 0}}})}};
    return "data: " + j.dump() + "\n";
}

ModelScript ModelScript::text(const std::vector<std::string>& deltas, std::chrono::milliseconds pace) {
    ModelScript s;
    for (const auto& d : deltas)
        s.delta(d);
    s.done();
    s.pace(pace);
    return s;
}

ModelScript ModelScript::error(int status) {
    return ModelScript().withStatus(status);
}

ModelScript& ModelScript::delta(std::string text) {
    Step s;
    s.kind = Step::Kind::Delta;
    s.text = std::move(text);
    steps_.push_back(std::move(s));
    return *this;
}

ModelScript& ModelScript::toolCall(std::string callId, std::string name, std::string argumentsJson) {
    Step s;
    s.kind = Step::Kind::ToolCall;
    s.callId = std::move(callId);
    s.text = std::move(name);
    s.arguments = std::move(argumentsJson);
    steps_.push_back(std::move(s));
    return *this;
}

ModelScript& ModelScript::done() {
    Step s;
    s.kind = Step::Kind::Done;
    steps_.push_back(std::move(s));
    return *this;
}

ModelScript& ModelScript::reasoning(std::string text) {
    Step s;
    s.kind = Step::Kind::Reasoning;
    s.text = std::move(text);
    steps_.push_back(std::move(s));
    return *this;
}

ModelScript& ModelScript::keepAlive() {
    Step s;
    s.kind = Step::Kind::KeepAlive;
    steps_.push_back(std::move(s));
    return *this;
}

ModelScript& ModelScript::errorEvent(std::string message) {
    Step s;
    s.kind = Step::Kind::ErrorEvent;
    s.text = std::move(message);
    steps_.push_back(std::move(s));
    return *this;
}

ModelScript& ModelScript::raw(std::string bytes) {
    Step s;
    s.kind = Step::Kind::Raw;
    s.text = std::move(bytes);
    steps_.push_back(std::move(s));
    return *this;
}

ModelScript& ModelScript::pause(std::chrono::milliseconds d) {
    Step s;
    s.kind = Step::Kind::Pause;
    s.pause = d;
    steps_.push_back(std::move(s));
    return *this;
}

ModelScript& ModelScript::stall() {
    Step s;
    s.kind = Step::Kind::Stall;
    steps_.push_back(std::move(s));
    return *this;
}

ModelScript& ModelScript::close() {
    Step s;
    s.kind = Step::Kind::Close;
    steps_.push_back(std::move(s));
    return *this;
}

ModelScript& ModelScript::generated(size_t count, std::function<std::string(size_t)> generate) {
    Step s;
    s.kind = Step::Kind::Generated;
    s.count = count;
    s.generate = std::move(generate);
    steps_.push_back(std::move(s));
    return *this;
}

ModelScript& ModelScript::holdUntil(StreamGate gate) {
    Step s;
    s.kind = Step::Kind::Hold;
    s.gate = std::move(gate);
    steps_.push_back(std::move(s));
    return *this;
}

ModelScript& ModelScript::pace(std::chrono::milliseconds d) {
    pace_ = d;
    return *this;
}

ModelScript& ModelScript::withoutFinalBlankLine() {
    finalBlankLine_ = false;
    return *this;
}

ModelScript& ModelScript::withStatus(int status) {
    status_ = status;
    return *this;
}

ScriptedModelServer::ScriptedModelServer(ModelStyle style)
    : style_(style), default_(ModelScript::text({"ok"})),
      http_([this](const HttpRequest& req, HttpResponder& res) { serve(req, res); }) {}

void ScriptedModelServer::enqueue(ModelScript script) {
    std::lock_guard lk(mu_);
    queue_.push_back(std::move(script));
}

void ScriptedModelServer::setDefault(ModelScript script) {
    std::lock_guard lk(mu_);
    default_ = std::move(script);
}

ModelScript ScriptedModelServer::next() {
    std::lock_guard lk(mu_);
    if (queue_.empty())
        return default_;
    ModelScript s = std::move(queue_.front());
    queue_.pop_front();
    return s;
}

void ScriptedModelServer::serve(const HttpRequest& req, HttpResponder& res) {
    ModelScript script = next();
    if (script.status() != 200) {
        json body = {{"error", {{"message", "scripted failure"}, {"code", script.status()}}}};
        res.respondJson(script.status(), body.dump());
        return;
    }
    res.beginChunked(200, {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}});
    const auto& steps = script.steps();
    StyleEncoder encode(style_);
    // Every event ends with its blank line; the last one only when the
    // script asks for it.
    auto send = [&](size_t i, std::string events) {
        if (i + 1 == steps.size() && !script.finalBlankLine() && events.ends_with("\n\n"))
            events.pop_back();
        return res.sendChunk(events);
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        if (i > 0 && script.pacing().count() > 0 && step.kind != ModelScript::Step::Kind::Pause) {
            if (!res.pause(script.pacing()))
                return;
        }
        bool ok = true;
        switch (step.kind) {
        case ModelScript::Step::Kind::Delta:
            ok = send(i, encode.text(step.text));
            break;
        case ModelScript::Step::Kind::Reasoning:
            ok = send(i, encode.reasoning(step.text));
            break;
        case ModelScript::Step::Kind::ToolCall:
            ok = send(i, encode.toolCall(step.callId, step.text, step.arguments));
            break;
        case ModelScript::Step::Kind::KeepAlive:
            ok = send(i, encode.keepAlive());
            break;
        case ModelScript::Step::Kind::ErrorEvent:
            ok = send(i, encode.errorEvent(step.text));
            break;
        case ModelScript::Step::Kind::Done:
            ok = send(i, encode.done());
            break;
        case ModelScript::Step::Kind::Raw:
            ok = res.sendChunk(step.text);
            break;
        case ModelScript::Step::Kind::Pause:
            ok = res.pause(step.pause);
            break;
        case ModelScript::Step::Kind::Stall:
            res.stall();
            return;
        case ModelScript::Step::Kind::Close:
            res.close();
            return;
        case ModelScript::Step::Kind::Hold:
            while (ok && !step.gate.isOpen()) {
                ok = res.pause(std::chrono::milliseconds(10));
            }
            break;
        case ModelScript::Step::Kind::Generated:
            for (size_t k = 0; k < step.count && ok; ++k) {
                ok = res.sendChunk(encode.text(step.generate(k)));
            }
            break;
        }
        if (!ok)
            return;
    }
    res.endChunked();
}

} // namespace mirel::testing
