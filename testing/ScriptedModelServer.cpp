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

ModelScript ModelScript::error(int status, std::string body) {
    ModelScript s = ModelScript().withStatus(status);
    s.errorBody_ = std::move(body);
    return s;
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

namespace {

// Generated events are joined into writes of about this many bytes.
constexpr size_t kGeneratedWriteBytes = 32 * 1024;

} // namespace

ScriptedModelServer::ScriptedModelServer(ModelStyle style)
    : style_(style), default_(prepare(ModelScript::text({"ok"}))),
      http_([this](const HttpRequest& req, HttpResponder& res) { serve(req, res); }) {}

void ScriptedModelServer::enqueue(ModelScript script) {
    Prepared prepared = prepare(std::move(script));
    std::lock_guard lk(mu_);
    queue_.push_back(std::move(prepared));
}

void ScriptedModelServer::setDefault(ModelScript script) {
    Prepared prepared = prepare(std::move(script));
    std::lock_guard lk(mu_);
    default_ = std::move(prepared);
}

ScriptedModelServer::Prepared ScriptedModelServer::next() {
    std::lock_guard lk(mu_);
    if (queue_.empty())
        return default_;
    Prepared s = std::move(queue_.front());
    queue_.pop_front();
    return s;
}

// The encoder keeps state across one answer (a style's opening events, its
// open block), so the steps are encoded in order by one encoder, exactly as
// they would be while writing.
ScriptedModelServer::Prepared ScriptedModelServer::prepare(ModelScript script) const {
    using Kind = ModelScript::Step::Kind;
    Prepared p;
    const auto& steps = script.steps();
    p.writes.resize(steps.size());
    StyleEncoder encode(style_);
    for (size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        auto& out = p.writes[i];
        switch (step.kind) {
        case Kind::Delta:
            out.push_back(encode.text(step.text));
            break;
        case Kind::Reasoning:
            out.push_back(encode.reasoning(step.text));
            break;
        case Kind::ToolCall:
            out.push_back(encode.toolCall(step.callId, step.text, step.arguments));
            break;
        case Kind::KeepAlive:
            out.push_back(encode.keepAlive());
            break;
        case Kind::ErrorEvent:
            out.push_back(encode.errorEvent(step.text));
            break;
        case Kind::Done:
            out.push_back(encode.done());
            break;
        case Kind::Raw:
            out.push_back(step.text);
            break;
        case Kind::Generated: {
            std::string piece;
            for (size_t k = 0; k < step.count; ++k) {
                piece += encode.text(step.generate(k));
                if (piece.size() >= kGeneratedWriteBytes) {
                    out.push_back(std::move(piece));
                    piece.clear();
                }
            }
            if (!piece.empty())
                out.push_back(std::move(piece));
            break;
        }
        case Kind::Pause:
        case Kind::Stall:
        case Kind::Close:
        case Kind::Hold:
            break;
        }
    }
    p.script = std::move(script);
    return p;
}

void ScriptedModelServer::serve(const HttpRequest& req, HttpResponder& res) {
    (void)req;
    const Prepared prepared = next();
    const ModelScript& script = prepared.script;
    if (script.status() != 200) {
        json body = {{"error", {{"message", "scripted failure"}, {"code", script.status()}}}};
        res.respondJson(script.status(), script.errorBody().empty() ? body.dump() : script.errorBody());
        return;
    }
    res.beginChunked(200, {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}});
    const auto& steps = script.steps();
    for (size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        if (i > 0 && script.pacing().count() > 0 && step.kind != ModelScript::Step::Kind::Pause) {
            if (!res.pause(script.pacing()))
                return;
        }
        bool ok = true;
        switch (step.kind) {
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
        default: {
            const auto& writes = prepared.writes[i];
            for (size_t w = 0; w < writes.size() && ok; ++w) {
                // Every event ends with its blank line; the last one only
                // when the script asks for it.
                const bool last = i + 1 == steps.size() && w + 1 == writes.size();
                std::string_view bytes = writes[w];
                if (last && step.kind != ModelScript::Step::Kind::Raw &&
                    step.kind != ModelScript::Step::Kind::Generated && !script.finalBlankLine() &&
                    bytes.ends_with("\n\n"))
                    bytes.remove_suffix(1);
                ok = res.sendChunk(bytes);
            }
            break;
        }
        }
        if (!ok)
            return;
    }
    res.endChunked();
}

} // namespace mirel::testing
