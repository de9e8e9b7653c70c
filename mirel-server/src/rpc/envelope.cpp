#include "rpc/envelope.h"

#include "text/json_read.h"

#include <cstdint>

namespace mirel_server::rpc {

namespace {

// Nesting depth of the arrays and objects in `text`, stopping early once it
// passes `limit`; string contents are skipped.
int nesting_depth(std::string_view text, int limit) {
    int depth = 0;
    int deepest = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) {
                deepest = depth;
                if (deepest > limit) {
                    return deepest;
                }
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// A cursor over one line that reads the pieces of the common envelope and
// refuses everything else.
class PlainReader {
public:
    explicit PlainReader(std::string_view text) : s_(text) {}

    bool at_end() {
        skip_space();
        return i_ == s_.size();
    }
    // The next byte after JSON white space is `c`; it is consumed.
    bool take(char c) {
        skip_space();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    // A string without escapes or control characters (the line is valid
    // UTF-8 already): its inside.
    std::optional<std::string_view> plain_string() {
        if (!take('"')) {
            return std::nullopt;
        }
        const size_t begin = i_;
        for (; i_ < s_.size(); ++i_) {
            const auto c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                return s_.substr(begin, i_++ - begin);
            }
            if (c == '\\' || c < 0x20) {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }
    // The text of one value, up to where it ends; whether it is JSON is for
    // the parser to say.
    std::optional<std::string_view> value_text() {
        skip_space();
        if (i_ == s_.size()) {
            return std::nullopt;
        }
        const size_t begin = i_;
        const char first = s_[i_];
        if (first == '"' || first == '{' || first == '[') {
            int depth = 0;
            bool in_string = false;
            for (; i_ < s_.size(); ++i_) {
                const char c = s_[i_];
                if (in_string) {
                    if (c == '\\') {
                        ++i_;
                    } else if (c == '"') {
                        in_string = false;
                        if (depth == 0) {
                            return s_.substr(begin, ++i_ - begin);
                        }
                    }
                } else if (c == '"') {
                    in_string = true;
                } else if (c == '{' || c == '[') {
                    ++depth;
                } else if ((c == '}' || c == ']') && --depth == 0) {
                    return s_.substr(begin, ++i_ - begin);
                }
            }
            return std::nullopt;
        }
        while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != '}' && !is_space(s_[i_])) {
            ++i_;
        }
        return s_.substr(begin, i_ - begin);
    }

private:
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    void skip_space() {
        while (i_ < s_.size() && is_space(s_[i_])) {
            ++i_;
        }
    }

    std::string_view s_;
    size_t i_ = 0;
};

} // namespace

json parse_line(std::string_view line) {
    if (nesting_depth(line, kMaxJsonDepth) > kMaxJsonDepth) {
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
