#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LocalHttpServer.h"
#include "ModelStyles.h"

namespace mirel::testing {

// A point a scripted stream waits at until the test opens it. Copies share
// one gate; opening it twice is harmless.
class StreamGate {
public:
    void open() { open_->store(true); }
    bool isOpen() const { return open_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(false);
};

// One scripted reply of the model server: an HTTP status and, for a 200,
// the server-sent events of a chat-completions stream.
class ModelScript {
public:
    struct Step {
        enum class Kind {
            Delta,
            ToolCall,
            Done,
            Raw,
            Pause,
            Stall,
            Close,
            Generated,
            Hold,
            Reasoning,
            KeepAlive,
            ErrorEvent
        };
        Kind kind = Kind::Delta;
        std::string text; // delta text, tool name, raw bytes
        std::string callId;
        std::string arguments;
        std::chrono::milliseconds pause{0};
        size_t count = 0;
        std::function<std::string(size_t)> generate;
        StreamGate gate;
    };

    // A reply made of these text deltas followed by [DONE].
    static ModelScript text(const std::vector<std::string>& deltas,
                            std::chrono::milliseconds pace = std::chrono::milliseconds(0));
    // An error status with a small JSON error body, or with `body` (JSON
    // text) when one is given.
    static ModelScript error(int status, std::string body = {});

    ModelScript& delta(std::string text);
    ModelScript& toolCall(std::string callId, std::string name, std::string argumentsJson);
    ModelScript& done();
    // Reasoning text, a keep-alive (or an event type a reader does not
    // know) and an error event, each in the server's wire style.
    ModelScript& reasoning(std::string text);
    ModelScript& keepAlive();
    ModelScript& errorEvent(std::string message);
    // Bytes written as they are (for malformed or hand-framed events).
    ModelScript& raw(std::string bytes);
    ModelScript& pause(std::chrono::milliseconds d);
    // Sends nothing more until the client goes away.
    ModelScript& stall();
    // Drops the connection mid-body.
    ModelScript& close();
    // Sends nothing more until `gate` opens (or the client goes away, or
    // the server stops).
    ModelScript& holdUntil(StreamGate gate);
    // `count` deltas whose text `generate(i)` makes. The events are encoded
    // when the script is queued and written many to a chunk, so that a long
    // generated stream costs the server next to nothing while it is read.
    ModelScript& generated(size_t count, std::function<std::string(size_t)> generate);
    // Time between events.
    ModelScript& pace(std::chrono::milliseconds d);
    // Leaves out the blank line after the last event, so the body ends
    // inside an unterminated event.
    ModelScript& withoutFinalBlankLine();
    ModelScript& withStatus(int status);

    int status() const { return status_; }
    const std::string& errorBody() const { return errorBody_; }
    const std::vector<Step>& steps() const { return steps_; }
    std::chrono::milliseconds pacing() const { return pace_; }
    bool finalBlankLine() const { return finalBlankLine_; }

private:
    int status_ = 200;
    std::string errorBody_;
    std::vector<Step> steps_;
    std::chrono::milliseconds pace_{0};
    bool finalBlankLine_ = true;
};

// The data line of one event (without the blank line).
std::string sseDeltaEvent(const std::string& text);
std::string sseToolCallEvent(const std::string& callId, const std::string& name,
                             const std::string& arguments);

// A model endpoint on 127.0.0.1 for tests and benchmarks, speaking one wire
// style (chat completions unless told otherwise): each request gets the next
// queued script (or the default one when the queue is empty), its steps
// written as that style's events; every request is recorded by the
// underlying LocalHttpServer.
class ScriptedModelServer {
public:
    explicit ScriptedModelServer(ModelStyle style = ModelStyle::completions);
    ModelStyle style() const { return style_; }

    void enqueue(ModelScript script);
    void setDefault(ModelScript script);

    // Base address to hand the engine as MIREL_LLM_BASE_URL.
    std::string baseUrl() const { return http_.baseUrl(); }
    std::vector<HttpRequest> requests() const { return http_.requests(); }
    bool waitForRequests(size_t n, std::chrono::milliseconds timeout) const {
        return http_.waitForRequests(n, timeout);
    }
    LocalHttpServer& http() { return http_; }

private:
    // A script with the bytes of its steps' events, encoded ahead in the
    // server's style (one piece per write; none for a step that writes no
    // events).
    struct Prepared {
        ModelScript script;
        std::vector<std::vector<std::string>> writes;
    };
    Prepared prepare(ModelScript script) const;
    void serve(const HttpRequest& req, HttpResponder& res);
    Prepared next();

    ModelStyle style_;
    std::mutex mu_;
    std::deque<Prepared> queue_;
    Prepared default_;
    LocalHttpServer http_;
};

} // namespace mirel::testing
