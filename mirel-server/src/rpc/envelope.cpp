#include "rpc/envelope.h"

#include "text/json_read.h"
#include "text/json_scan.h"
#include "text/text_util.h"

#include <cstdint>

namespace mirel_server::rpc {

namespace {

// A cursor over one line that reads the pieces of the common envelope and
// refuses everything else.
class PlainReader {
public:
    explicit PlainReader(std::string_view text) : in_(text) {}

    bool at_end() {
        in_.skip_space();
        return in_.at_end();
    }
    // The next byte after JSON white space is `c`; it is consumed.
    bool take(char c) {
        in_.skip_space();
        return in_.take(c);
    }
    // A string without escapes or control characters (the line is valid
    // UTF-8 already): its inside.
    std::optional<std::string_view> plain_string() {
        in_.skip_space();
        std::string_view inside;
        if (in_.at_end() || in_.peek() != '"' || !in_.plain_string(inside)) {
            return std::nullopt;
        }
        return inside;
    }
    // The text of one value, up to where it ends; whether it is JSON is for
    // the parser to say.
    std::optional<std::string_view> value_text() {
        in_.skip_space();
        std::string_view text;
        if (!in_.value_extent(text)) {
            return std::nullopt;
        }
        return text;
    }

private:
    json_scan::Cursor in_;
};

int nesting_depth(std::string_view text, int limit) {
    return json_scan::Cursor::nesting_depth(text, limit);
}

} // namespace

json parse_line(std::string_view line) {
    // The parse would stop at a NUL byte and serve what came before it.
    if (text::holds_nul(line) || nesting_depth(line, kMaxJsonDepth) > kMaxJsonDepth) {
        return nullptr;
    }
    json value = json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
    return value.is_discarded() ? json(nullptr) : value;
}

Request request_of(json value) {
    Request request;
    request.id = "null";
    request.params = json::object();
    if (value.is_object()) {
        if (auto id = value.find("id"); id != value.end() && id->is_string()) {
            request.id = std::move(id->get_ref<std::string&>());
        }
        if (auto m = value.find("method"); m != value.end() && m->is_string()) {
            request.method = std::move(m->get_ref<std::string&>());
        }
        if (auto p = value.find("params"); p != value.end()) {
            request.params = std::move(*p);
        }
    }
    return request;
}

std::optional<Request> read_plain_request(std::string_view line) {
    PlainReader in(line);
    if (!in.take('{')) {
        return std::nullopt;
    }
    enum : uint8_t { kJsonrpc = 1, kId = 2, kMethod = 4, kParams = 8 };
    uint8_t seen = 0;
    Request request;
    request.id = "null";
    request.params = json::object();
    if (!in.take('}')) {
        do {
            const auto key = in.plain_string();
            if (!key || !in.take(':')) {
                return std::nullopt;
            }
            uint8_t member = 0;
            if (*key == "jsonrpc") {
                member = kJsonrpc;
            } else if (*key == "id") {
                member = kId;
            } else if (*key == "method") {
                member = kMethod;
            } else if (*key == "params") {
                member = kParams;
            }
            // Any other member, or one named twice, is left to the whole
            // parse, which checks the value and keeps the last of the two.
            if (member == 0 || (seen & member) != 0) {
                return std::nullopt;
            }
            seen |= member;
            if (member == kParams) {
                const auto text = in.value_text();
                if (!text) {
                    return std::nullopt;
                }
                if (*text != "{}") {
                    // The line nests one level deeper than its params.
                    if (nesting_depth(*text, kMaxJsonDepth - 1) > kMaxJsonDepth - 1) {
                        return std::nullopt;
                    }
                    json params = json_read::parse_or_discarded(*text);
                    if (params.is_discarded()) {
                        return std::nullopt;
                    }
                    request.params = std::move(params);
                }
                continue;
            }
            const auto text = in.plain_string();
            if (!text) {
                return std::nullopt;
            }
            if (member == kId) {
                request.id = std::string(*text);
            } else if (member == kMethod) {
                request.method = std::string(*text);
            }
        } while (in.take(','));
        if (!in.take('}')) {
            return std::nullopt;
        }
    }
    // Without a method the line may be an answer to one of the engine's own
    // requests, which the whole parse tells apart.
    if (!in.at_end() || (seen & kMethod) == 0) {
        return std::nullopt;
    }
    return request;
}

} // namespace mirel_server::rpc
