#pragma once

// Telling apart the lines the application receives on a persistent
// connection. Only "id", "method" and "seq" are looked at:
//
//   id text,   method text   -> a request from the engine (answer it)
//   id text,   method absent -> a response to one of our requests
//   id absent, method text   -> a notification ("seq" missing reads as 0)
//   both absent              -> ignored
//
// null counts as absent. A line that is not a JSON object, whose "id" or
// "method" is present but not text, or whose "seq" is present but not a whole
// number from 0 to 2^64-1, is unreadable: classify throws MirelError
// (INVALID_PROTOCOL_FRAME) with the reason, for the caller to log and drop.

#include <cstdint>
#include <optional>
#include <string_view>

#include <QString>
#include <nlohmann/json.hpp>

namespace mirel {

enum class RpcIncomingKind { request, response, notification, ignored };

struct RpcIncoming {
    RpcIncomingKind kind = RpcIncomingKind::ignored;
    QString id;     // empty unless request or response
    QString method; // empty unless request or notification
    uint64_t seq = 0;
    nlohmann::json message; // the whole parsed line
};

// Classifies one line (without its line feed; a carriage return before it is
// read as JSON white space).
RpcIncoming classifyIncomingLine(std::string_view line);

// The same for a line already parsed.
RpcIncoming classifyIncomingMessage(nlohmann::json message);

// The id of a line that is plainly a response, found without reading the
// rest of it: a JSON object whose top-level keys have no escapes, one of them
// "id" with printable ASCII text without escapes, none of them "method" or
// "seq". The other members' values are passed over by their quotes and
// brackets, not read: whoever waits for the response reads the line whole
// (and fails with INVALID_PROTOCOL_FRAME when it does not read). nullopt for
// every other line, which classifyIncomingLine() then reads in full.
std::optional<QString> plainResponseId(std::string_view line);

} // namespace mirel
