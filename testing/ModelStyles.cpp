#include "ModelStyles.h"

#include <nlohmann/json.hpp>

namespace mirel::testing {

using nlohmann::json;

namespace {

std::string data(const json& j) {
    return "data: " + j.dump() + "\n\n";
}

std::string named(const std::string& event, const json& j) {
    return "event: " + event + "\n" + data(j);
}

json parsedArguments(const std::string& arguments) {
    json v = json::parse(arguments, nullptr, false);
    return v.is_object() ? v : json::object();
}

} // namespace

std::string styleName(ModelStyle style) {
    switch (style) {
    case ModelStyle::completions:
        return "openai-completions";
    case ModelStyle::responses:
        return "openai-responses";
    case ModelStyle::anthropic:
        return "anthropic-messages";
    case ModelStyle::gemini:
        return "google-generative-ai";
    case ModelStyle::mistral:
        return "mistral-conversations";
    }
    return "";
}

const std::vector<ModelStyle>& allModelStyles() {
    static const std::vector<ModelStyle> all = {ModelStyle::completions, ModelStyle::responses,
                                                ModelStyle::anthropic, ModelStyle::gemini,
                                                ModelStyle::mistral};
    return all;
}

std::string StyleEncoder::start() {
    if (started_)
        return {};
    started_ = true;
    switch (style_) {
    case ModelStyle::anthropic:
        return named("message_start", {{"type", "message_start"},
                                       {"message",
                                        {{"id", "msg_1"},
                                         {"type", "message"},
                                         {"role", "assistant"},
                                         {"content", json::array()},
                                         {"model", "scripted"},
                                         {"stop_reason", nullptr},
                                         {"usage", {{"input_tokens", 12}, {"output_tokens", 1}}}}}});
    case ModelStyle::responses:
        return named(
            "response.created",
            {{"type", "response.created"},
             {"sequence_number", 0},
             {"response", {{"id", "resp_1"}, {"status", "in_progress"}, {"output", json::array()}}}});
    case ModelStyle::mistral:
        return named("conversation.response.started",
                     {{"type", "conversation.response.started"}, {"conversation_id", "conv_1"}});
    default:
        return {};
    }
}

std::string StyleEncoder::closeBlock() {
    if (openBlock_ < 0)
        return {};
    std::string out;
    if (style_ == ModelStyle::anthropic) {
        if (openThinking_) {
            out += named("content_block_delta",
                         {{"type", "content_block_delta"},
                          {"index", openBlock_},
                          {"delta", {{"type", "signature_delta"}, {"signature", "sig-1"}}}});
        }
        out += named("content_block_stop", {{"type", "content_block_stop"}, {"index", openBlock_}});
    }
    openBlock_ = -1;
    return out;
}

std::string StyleEncoder::text(const std::string& delta) {
    std::string out = start();
    switch (style_) {
    case ModelStyle::completions:
        return data({{"choices", json::array({{{"delta", {{"content", delta}}}, {"index", 0}}})}});
    case ModelStyle::anthropic:
        if (openBlock_ < 0 || openThinking_) {
            out += closeBlock();
            openBlock_ = nextIndex_++;
            openThinking_ = false;
            out += named("content_block_start", {{"type", "content_block_start"},
                                                 {"index", openBlock_},
                                                 {"content_block", {{"type", "text"}, {"text", ""}}}});
        }
        return out + named("content_block_delta", {{"type", "content_block_delta"},
                                                   {"index", openBlock_},
                                                   {"delta", {{"type", "text_delta"}, {"text", delta}}}});
    case ModelStyle::responses:
        if (openBlock_ < 0 || openThinking_) {
            openBlock_ = nextIndex_++;
            openThinking_ = false;
            out += named("response.output_item.added", {{"type", "response.output_item.added"},
                                                        {"output_index", openBlock_},
                                                        {"item",
                                                         {{"type", "message"},
                                                          {"id", "msg_" + std::to_string(openBlock_)},
                                                          {"role", "assistant"},
                                                          {"content", json::array()}}}});
        }
        return out + named("response.output_text.delta", {{"type", "response.output_text.delta"},
                                                          {"item_id", "msg_" + std::to_string(openBlock_)},
                                                          {"output_index", openBlock_},
                                                          {"content_index", 0},
                                                          {"delta", delta}});
    case ModelStyle::gemini:
        return data(
            {{"candidates", json::array({{{"content", {{"role", "model"}, {"parts", {{{"text", delta}}}}}},
                                          {"index", 0}}})}});
    case ModelStyle::mistral:
        if (openBlock_ < 0)
            openBlock_ = nextIndex_++;
        return out + named("message.output.delta", {{"type", "message.output.delta"},
                                                    {"output_index", openBlock_},
                                                    {"id", "msg_1"},
                                                    {"content_index", 0},
                                                    {"model", "scripted"},
                                                    {"role", "assistant"},
                                                    {"content", delta}});
    }
    return out;
}

std::string StyleEncoder::reasoning(const std::string& delta) {
    std::string out = start();
    switch (style_) {
    case ModelStyle::completions:
        return data({{"choices", json::array({{{"delta", {{"reasoning_content", delta}}}, {"index", 0}}})}});
    case ModelStyle::anthropic:
        if (openBlock_ < 0 || !openThinking_) {
            out += closeBlock();
            openBlock_ = nextIndex_++;
            openThinking_ = true;
            out += named("content_block_start",
                         {{"type", "content_block_start"},
                          {"index", openBlock_},
                          {"content_block", {{"type", "thinking"}, {"thinking", ""}, {"signature", ""}}}});
        }
        return out +
               named("content_block_delta", {{"type", "content_block_delta"},
                                             {"index", openBlock_},
                                             {"delta", {{"type", "thinking_delta"}, {"thinking", delta}}}});
    case ModelStyle::responses:
        if (openBlock_ < 0 || !openThinking_) {
            openBlock_ = nextIndex_++;
            openThinking_ = true;
            out += named("response.output_item.added",
                         {{"type", "response.output_item.added"},
                          {"output_index", openBlock_},
                          {"item", {{"type", "reasoning"}, {"id", "rs_" + std::to_string(openBlock_)}}}});
        }
        return out + named("response.reasoning_summary_text.delta",
                           {{"type", "response.reasoning_summary_text.delta"},
                            {"item_id", "rs_" + std::to_string(openBlock_)},
                            {"output_index", openBlock_},
                            {"summary_index", 0},
                            {"delta", delta}});
    case ModelStyle::gemini:
        return data({{"candidates",
                      json::array({{{"content",
                                     {{"role", "model"}, {"parts", {{{"text", delta}, {"thought", true}}}}}},
                                    {"index", 0}}})}});
    case ModelStyle::mistral:
        return out + named("message.output.delta",
                           {{"type", "message.output.delta"},
                            {"output_index", 0},
                            {"id", "msg_1"},
                            {"content_index", 0},
                            {"role", "assistant"},
                            {"content",
                             {{"type", "thinking"}, {"thinking", {{{"type", "text"}, {"text", delta}}}}}}});
    }
    return out;
}

std::string StyleEncoder::toolCall(const std::string& callId, const std::string& name,
                                   const std::string& arguments) {
    std::string out = start();
    sawCall_ = true;
    const size_t half = arguments.size() / 2;
    const std::string first = arguments.substr(0, half), second = arguments.substr(half);
    switch (style_) {
    case ModelStyle::completions: {
        json call = {{"index", nextIndex_++},
                     {"type", "function"},
                     {"function", {{"name", name}, {"arguments", arguments}}}};
        if (!callId.empty())
            call["id"] = callId;
        return data(
            {{"choices", json::array({{{"delta", {{"tool_calls", json::array({call})}}}, {"index", 0}}})}});
    }
    case ModelStyle::anthropic: {
        out += closeBlock();
        const int index = nextIndex_++;
        out += named("content_block_start",
                     {{"type", "content_block_start"},
                      {"index", index},
                      {"content_block",
                       {{"type", "tool_use"}, {"id", callId}, {"name", name}, {"input", json::object()}}}});
        for (const auto& piece : {first, second}) {
            out += named("content_block_delta",
                         {{"type", "content_block_delta"},
                          {"index", index},
                          {"delta", {{"type", "input_json_delta"}, {"partial_json", piece}}}});
        }
        return out + named("content_block_stop", {{"type", "content_block_stop"}, {"index", index}});
    }
    case ModelStyle::responses: {
        openBlock_ = -1;
        const int index = nextIndex_++;
        const std::string item = "fc_" + std::to_string(index);
        out += named("response.output_item.added", {{"type", "response.output_item.added"},
                                                    {"output_index", index},
                                                    {"item",
                                                     {{"type", "function_call"},
                                                      {"id", item},
                                                      {"call_id", callId},
                                                      {"name", name},
                                                      {"arguments", ""},
                                                      {"status", "in_progress"}}}});
        for (const auto& piece : {first, second}) {
            out += named("response.function_call_arguments.delta",
                         {{"type", "response.function_call_arguments.delta"},
                          {"item_id", item},
                          {"output_index", index},
                          {"delta", piece}});
        }
        out +=
            named("response.function_call_arguments.done", {{"type", "response.function_call_arguments.done"},
                                                            {"item_id", item},
                                                            {"output_index", index},
                                                            {"arguments", arguments}});
        return out + named("response.output_item.done", {{"type", "response.output_item.done"},
                                                         {"output_index", index},
                                                         {"item",
                                                          {{"type", "function_call"},
                                                           {"id", item},
                                                           {"call_id", callId},
                                                           {"name", name},
                                                           {"arguments", arguments},
                                                           {"status", "completed"}}}});
    }
    case ModelStyle::gemini: {
        json fc = {{"name", name}, {"args", parsedArguments(arguments)}};
        if (!callId.empty())
            fc["id"] = callId;
        return data(
            {{"candidates",
              json::array({{{"content",
                             {{"role", "model"},
                              {"parts", {{{"functionCall", fc}, {"thoughtSignature", "ts-" + callId}}}}}},
                            {"index", 0}}})}});
    }
    case ModelStyle::mistral: {
        openBlock_ = -1;
        const int index = nextIndex_++;
        for (const auto& piece : {first, second}) {
            out += named("function.call.delta", {{"type", "function.call.delta"},
                                                 {"output_index", index},
                                                 {"id", "fc_" + std::to_string(index)},
                                                 {"model", "scripted"},
                                                 {"name", name},
                                                 {"tool_call_id", callId},
                                                 {"arguments", piece}});
        }
        return out;
    }
    }
    return out;
}

std::string StyleEncoder::keepAlive() {
    switch (style_) {
    case ModelStyle::anthropic:
        return start() + named("ping", {{"type", "ping"}});
    case ModelStyle::responses:
        return start() + named("response.in_progress",
                               {{"type", "response.in_progress"}, {"response", {{"id", "resp_1"}}}});
    case ModelStyle::mistral:
        return start() + named("tool.execution.started", {{"type", "tool.execution.started"},
                                                          {"id", "t1"},
                                                          {"name", "web_search"},
                                                          {"arguments", "{}"}});
    default:
        return ": keep-alive\n\n";
    }
}

std::string StyleEncoder::errorEvent(const std::string& message) {
    std::string out = start();
    switch (style_) {
    case ModelStyle::completions:
        return data({{"error", {{"message", message}}}});
    case ModelStyle::anthropic:
        return out + named("error", {{"type", "error"},
                                     {"error", {{"type", "overloaded_error"}, {"message", message}}}});
    case ModelStyle::responses:
        return out +
               named("error",
                     {{"type", "error"}, {"code", "server_error"}, {"message", message}, {"param", nullptr}});
    case ModelStyle::gemini:
        return data({{"error", {{"code", 503}, {"message", message}, {"status", "UNAVAILABLE"}}}});
    case ModelStyle::mistral:
        return out + named("conversation.response.error",
                           {{"type", "conversation.response.error"}, {"message", message}, {"code", 3000}});
    }
    return out;
}

std::string StyleEncoder::done() {
    std::string out = start();
    switch (style_) {
    case ModelStyle::completions:
        return "data: [DONE]\n\n";
    case ModelStyle::anthropic:
        out += closeBlock();
        out += named(
            "message_delta",
            {{"type", "message_delta"},
             {"delta", {{"stop_reason", sawCall_ ? "tool_use" : "end_turn"}, {"stop_sequence", nullptr}}},
             {"usage", {{"output_tokens", 7}}}});
        return out + named("message_stop", {{"type", "message_stop"}});
    case ModelStyle::responses:
        return out +
               named("response.completed",
                     {{"type", "response.completed"},
                      {"response",
                       {{"id", "resp_1"},
                        {"status", "completed"},
                        {"usage", {{"input_tokens", 12}, {"output_tokens", 7}, {"total_tokens", 19}}}}}});
    case ModelStyle::gemini:
        return data(
            {{"candidates", json::array({{{"content", {{"role", "model"}, {"parts", {{{"text", ""}}}}}},
                                          {"finishReason", "STOP"},
                                          {"index", 0}}})},
             {"usageMetadata",
              {{"promptTokenCount", 12}, {"candidatesTokenCount", 7}, {"totalTokenCount", 19}}}});
    case ModelStyle::mistral:
        return out +
               named("conversation.response.done",
                     {{"type", "conversation.response.done"},
                      {"usage", {{"prompt_tokens", 12}, {"completion_tokens", 7}, {"total_tokens", 19}}}});
    }
    return out;
}

} // namespace mirel::testing
