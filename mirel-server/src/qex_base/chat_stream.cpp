#include "qex_base/chat_stream.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "text/json_read.h"
#include "text/text_util.h"

namespace mirel_server::qex_base {

using nlohmann::json;

namespace {

std::optional<std::string> string_member(const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

} // namespace

ChatChunk parse_chat_chunk(std::string_view payload) {
    ChatChunk out;
    std::string_view p = text::trim(payload);
    if (p == "[DONE]") {
        out.done = true;
        return out;
    }
    json v = json::parse(p.begin(), p.end(), nullptr, /*allow_exceptions=*/false);
    if (v.is_discarded() || !v.is_object()) {
        return out;
    }
    auto choices = v.find("choices");
    if (choices == v.end() || !choices->is_array() || choices->empty() || !(*choices)[0].is_object()) {
        return out;
    }
    const json& choice = (*choices)[0];
    auto delta = choice.find("delta");
    if (delta == choice.end() || !delta->is_object()) {
        return out;
    }
    out.content = string_member(*delta, "content").value_or("");
    auto calls = delta->find("tool_calls");
    if (calls == delta->end() || !calls->is_array()) {
        return out;
    }
    for (size_t i = 0; i < calls->size(); ++i) {
        const json& c = (*calls)[i];
        if (!c.is_object()) {
            continue;
        }
        ToolCallPiece piece;
        auto index = c.find("index");
        piece.index = index != c.end() ? json_read::as_u64(*index).value_or(i) : i;
        piece.id = string_member(c, "id");
        if (auto fn = c.find("function"); fn != c.end() && fn->is_object()) {
            piece.name = string_member(*fn, "name");
            piece.arguments = string_member(*fn, "arguments").value_or("");
        }
        out.calls.push_back(std::move(piece));
    }
    return out;
}

void ToolCallAssembler::add(const ToolCallPiece& piece) {
    auto slot =
        std::find_if(calls_.begin(), calls_.end(), [&](const Slot& s) { return s.index == piece.index; });
    if (slot == calls_.end()) {
        calls_.push_back({piece.index, {}});
        slot = calls_.end() - 1;
    }
    if (piece.id && !piece.id->empty()) {
        slot->call.id = *piece.id;
    }
    if (piece.name && !piece.name->empty()) {
        slot->call.name = *piece.name;
    }
    slot->call.arguments += piece.arguments;
}

std::vector<ToolCallRequest> ToolCallAssembler::take(size_t round) {
    std::stable_sort(calls_.begin(), calls_.end(),
                     [](const Slot& a, const Slot& b) { return a.index < b.index; });
    std::vector<ToolCallRequest> out;
    for (size_t n = 0; n < calls_.size(); ++n) {
        ToolCallRequest call = std::move(calls_[n].call);
        if (call.id.empty()) {
            call.id = "call_" + std::to_string(round) + "_" + std::to_string(n);
        }
        out.push_back(std::move(call));
    }
    calls_.clear();
    return out;
}

} // namespace mirel_server::qex_base
