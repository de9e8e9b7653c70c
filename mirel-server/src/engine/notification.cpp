#include "engine/notification.h"

#include "text/json_text.h"

namespace mirel_server::engine {

namespace {

void append_decimal(std::string& out, uint64_t v) {
    char digits[20];
    char* end = digits + sizeof digits;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    out.append(p, static_cast<size_t>(end - p));
}

} // namespace

std::string_view Notification::method() const {
    switch (kind) {
    case Kind::delta:
        return "turn.stream.delta";
    case Kind::tool:
        return "turn.tool.update";
    case Kind::done:
        return "turn.done";
    case Kind::stopped:
        return "turn.stopped";
    case Kind::failed:
        return "turn.failed";
    }
    return "turn.failed";
}

json Notification::params() const {
    switch (kind) {
    case Kind::delta:
        return {{"delta", text}, {"turnId", turn_id}};
    case Kind::tool:
        return {{"callId", call_id}, {"name", name}, {"status", status}, {"turnId", turn_id}};
    default: {
        json p = {{"turnId", turn_id}};
        if (has_code)
            p["code"] = text;
        return p;
    }
    }
}

std::string Notification::to_line() const {
    std::string line;
    line.reserve(96 + text.size() + call_id.size() + name.size());
    append_line(line);
    return line;
}

void Notification::append_line(std::string& line) const {
    // Every object's keys in byte order: "jsonrpc", "method", "params", "seq",
    // and inside params "callId", "code", "delta", "name", "status", "turnId".
    if (kind == Kind::delta) {
        // The one kind a streaming reply sends by the thousand: its fixed
        // parts go in as literals, its seq without a temporary string.
        line += R"({"jsonrpc":"2.0","method":"turn.stream.delta","params":{"delta":)";
        json_text::append_string(line, text);
        line += R"(,"turnId":)";
        json_text::append_string(line, turn_id);
        line += R"(},"seq":)";
        append_decimal(line, seq);
        line += '}';
        return;
    }
    line += R"({"jsonrpc":"2.0","method":")";
    line += method();
    line += R"(","params":{)";
    switch (kind) {
    case Kind::tool:
        line += R"("callId":)";
        json_text::append_string(line, call_id);
        line += R"(,"name":)";
        json_text::append_string(line, name);
        line += R"(,"status":)";
        json_text::append_string(line, status);
        line += ',';
        break;
    default:
        if (has_code) {
            line += R"("code":)";
            json_text::append_string(line, text);
            line += ',';
        }
    }
    line += R"("turnId":)";
    json_text::append_string(line, turn_id);
    line += R"(},"seq":)";
    append_decimal(line, seq);
    line += '}';
}

} // namespace mirel_server::engine
