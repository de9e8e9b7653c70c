#pragma once

// Pieces of a model service that sends more than any reply needs: tool-call
// chunks, a chunked flood of events, a gzip body that unpacks to far more
// than it weighs.

#include <cstddef>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "LocalHttpServer.h"

namespace mirel::testing {

// The data line of a chat-completions chunk whose delta carries these
// tool-call pieces.
std::string toolPieces(const nlohmann::json& calls);

// One tool call's piece at `index` with these arguments; the first piece of
// a call also names it ("read_file") and gives its id ("c<index>").
nlohmann::json toolPiece(size_t index, const std::string& arguments, bool first);

// Sends the pieces `next` makes, in chunks of about 256 KiB, until it gives
// an empty piece, `limit` bytes are out or the client has gone away.
void flood(HttpResponder& res, const std::function<std::string(size_t)>& next, size_t limit,
           const HttpHeaders& headers = {{"Content-Type", "text/event-stream"}});

// `block` `times` over as one gzip body.
std::string gzipRepeated(const std::string& block, size_t times);

} // namespace mirel::testing
