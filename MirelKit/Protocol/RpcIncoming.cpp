#include "Protocol/RpcIncoming.h"

#include "Protocol/JsonReader.h"
#include "Protocol/JsonScanner.h"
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

std::optional<QString> plainResponseId(std::string_view line) {
    JsonScanner s(line);
    s.skipWhitespace();
    if (!s.at('{')) {
        return std::nullopt;
    }
    s.advance();
    s.skipWhitespace();
    std::optional<std::string_view> id;
    while (s.at('"')) {
        std::string_view key;
        bool escaped = false;
        if (!s.passString(key, escaped) || escaped) {
            return std::nullopt;
        }
        s.skipWhitespace();
        if (!s.at(':')) {
            return std::nullopt;
        }
        s.advance();
        s.skipWhitespace();
        if (key == "method" || key == "seq") {
            return std::nullopt;
        }
        if (key == "id") {
            std::string_view text;
            if (id || !s.at('"') || !s.passString(text, escaped) || escaped) {
                return std::nullopt;
            }
            for (const char c : text) {
                if (c < 0x20 || c > 0x7E) {
                    return std::nullopt;
                }
            }
            id = text;
        } else if (!s.passValue()) {
            return std::nullopt;
        }
        s.skipWhitespace();
        if (s.at(',')) {
            s.advance();
            s.skipWhitespace();
            continue;
        }
        if (!s.at('}')) {
            return std::nullopt;
        }
        s.advance();
        s.skipWhitespace();
        if (s.atEnd() && id) {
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
