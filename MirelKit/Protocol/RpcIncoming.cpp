#include "Protocol/RpcIncoming.h"

#include <cstring>

#include "Protocol/JsonReader.h"
#include "Protocol/MirelErrorCode.h"
#include "Protocol/NDJSONCodec.h"

namespace mirel {

namespace {

[[noreturn]] void unreadable(const std::string& why) {
    throw MirelError(MirelErrorCode::invalidProtocolFrame, why);
}

// The text under `key`, or nullptr when absent or null; anything else but a
// string makes the line unreadable.
const std::string* textMember(const nlohmann::json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) {
        return nullptr;
    }
    if (!it->is_string()) {
        unreadable(std::string(key) + ": expected a string");
    }
    return &it->get_ref<const std::string&>();
}

} // namespace

RpcIncoming classifyIncomingMessage(nlohmann::json message) {
    if (!message.is_object()) {
        unreadable("not a JSON object");
    }
    RpcIncoming out;
    const std::string* id = textMember(message, "id");
    const std::string* method = textMember(message, "method");
    auto seqIt = message.find("seq");
    if (seqIt != message.end() && !seqIt->is_null()) {
        auto seq = JsonReader::asUInt64(*seqIt);
        if (!seq) {
            unreadable("seq: expected a whole number from 0 to 2^64-1");
        }
        out.seq = *seq;
    }
    if (id) {
        out.id = QString::fromStdString(*id);
    }
    if (method) {
        out.method = QString::fromStdString(*method);
    }
    if (id && method) {
        out.kind = RpcIncomingKind::request;
    } else if (id) {
        out.kind = RpcIncomingKind::response;
    } else if (method) {
        out.kind = RpcIncomingKind::notification;
    } else {
        out.kind = RpcIncomingKind::ignored;
    }
    out.message = std::move(message);
    return out;
}

namespace {

bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

const char* skipSpace(const char* p, const char* end) {
    while (p < end && isJsonSpace(*p)) {
        ++p;
    }
    return p;
}

// Past the string whose opening quote is at `p`; nullptr when it does not
// end. `escaped` tells whether it holds a backslash.
const char* skipString(const char* p, const char* end, bool& escaped) {
    escaped = false;
    ++p;
    for (;;) {
        const auto* quote = static_cast<const char*>(std::memchr(p, '"', size_t(end - p)));
        if (!quote) {
            return nullptr;
        }
        // A quote after an odd run of backslashes is part of the text.
        const char* b = quote;
        while (b > p && b[-1] == '\\') {
            --b;
        }
        if (b != quote) {
            escaped = true;
        }
        if (std::memchr(p, '\\', size_t(b - p))) {
            escaped = true;
        }
        if ((quote - b) % 2 == 0) {
            return quote + 1;
        }
        p = quote + 1;
    }
}

// Past the value at `p` (its brackets matched, its strings skipped);
// nullptr when it does not end where a value can.
const char* skipValue(const char* p, const char* end) {
    bool escaped = false;
    if (p >= end) {
        return nullptr;
    }
    if (*p == '"') {
        return skipString(p, end, escaped);
    }
    if (*p == '{' || *p == '[') {
        int depth = 0;
        while (p < end) {
            const char c = *p;
            if (c == '"') {
                p = skipString(p, end, escaped);
                if (!p) {
                    return nullptr;
                }
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) {
                    return p + 1;
                }
            }
            ++p;
        }
        return nullptr;
    }
    while (p < end && *p != ',' && *p != '}' && *p != ']' && !isJsonSpace(*p)) {
        ++p;
    }
    return p;
}

} // namespace

std::optional<QString> plainResponseId(std::string_view line) {
    const char* p = line.data();
    const char* const end = p + line.size();
    p = skipSpace(p, end);
    if (p == end || *p != '{') {
        return std::nullopt;
    }
    p = skipSpace(p + 1, end);
    std::optional<std::string_view> id;
    while (p < end && *p == '"') {
        bool escaped = false;
        const char* keyEnd = skipString(p, end, escaped);
        if (!keyEnd || escaped) {
            return std::nullopt;
        }
        const std::string_view key(p + 1, size_t(keyEnd - p - 2));
        p = skipSpace(keyEnd, end);
        if (p == end || *p != ':') {
            return std::nullopt;
        }
        p = skipSpace(p + 1, end);
        if (key == "method" || key == "seq") {
            return std::nullopt;
        }
        if (key == "id") {
            if (id || p == end || *p != '"') {
                return std::nullopt;
            }
            const char* idEnd = skipString(p, end, escaped);
            if (!idEnd || escaped) {
                return std::nullopt;
            }
            id = std::string_view(p + 1, size_t(idEnd - p - 2));
            for (const char c : *id) {
                if (c < 0x20 || c > 0x7E) {
                    return std::nullopt;
                }
            }
            p = idEnd;
        } else {
            p = skipValue(p, end);
            if (!p) {
                return std::nullopt;
            }
        }
        p = skipSpace(p, end);
        if (p < end && *p == ',') {
            p = skipSpace(p + 1, end);
            continue;
        }
        if (p < end && *p == '}' && skipSpace(p + 1, end) == end && id) {
            return QString::fromLatin1(id->data(), qsizetype(id->size()));
        }
        return std::nullopt;
    }
    return std::nullopt;
}

RpcIncoming classifyIncomingLine(std::string_view line) {
    nlohmann::json parsed;
    try {
        parsed = NDJSONCodec::parseJsonLine(line);
    } catch (const JsonReadError& e) {
        unreadable(e.what());
    }
    return classifyIncomingMessage(std::move(parsed));
}

} // namespace mirel
