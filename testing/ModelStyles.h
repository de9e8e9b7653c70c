#pragma once

// The event shapes of the model APIs' wire styles, as their public
// references document them, for scripted model servers: one encoder per
// streamed answer writes its text, reasoning, tool calls, keep-alives,
// error event and final event as server-sent events of that style.

#include <string>
#include <vector>

namespace mirel::testing {

enum class ModelStyle { completions, responses, anthropic, gemini, mistral };

// "openai-completions", "openai-responses", "anthropic-messages",
// "google-generative-ai", "mistral-conversations".
std::string styleName(ModelStyle style);
const std::vector<ModelStyle>& allModelStyles();

// One answer's events. Every call returns whole events, each ending with
// its blank line.
class StyleEncoder {
public:
    explicit StyleEncoder(ModelStyle style) : style_(style) {}

    std::string text(const std::string& delta);
    std::string reasoning(const std::string& delta);
    // A call whose arguments (a JSON object's text) arrive in two pieces
    // where the style streams them in pieces.
    std::string toolCall(const std::string& callId, const std::string& name, const std::string& arguments);
    // A keep-alive, a ping, or an event type the reader does not know.
    std::string keepAlive();
    // An error event in the middle of the stream.
    std::string errorEvent(const std::string& message);
    // The style's last event(s): "[DONE]", message_stop, response.completed,
    // a chunk with a finishReason, conversation.response.done.
    std::string done();

private:
    std::string start();
    std::string closeBlock();

    ModelStyle style_;
    bool started_ = false;
    int nextIndex_ = 0;  // content block / output item
    int openBlock_ = -1; // the open text or thinking block
    bool openThinking_ = false;
    bool sawCall_ = false;
};

} // namespace mirel::testing
