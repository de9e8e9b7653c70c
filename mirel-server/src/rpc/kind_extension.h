#pragma once

// What an engine kind serves beyond the plain engine: it sees every
// connection the server accepts and may answer any request before the
// plain engine's routes do.

#include <memory>
#include <optional>

#include "rpc/reply.h"

namespace mirel_server::rpc {

class KindExtension {
public:
    virtual ~KindExtension() = default;
    // A connection was accepted; called before its first line is read.
    virtual void connection_opened(const std::shared_ptr<Connection>& connection) = 0;
    // The request served when this kind handles its method; nullopt leaves
    // it to the plain engine's routes.
    virtual std::optional<Routed> serve(const RouteContext& ctx) = 0;

    // Whether the kind holds answers of this connection back (to write many
    // at once, after the work they wait for); then the read loop calls
    // settle() before it waits for more input and before the connection
    // ends, which writes them.
    virtual bool holds_answers(const Connection&) { return false; }
    virtual std::expected<void, std::string> settle(const std::shared_ptr<Connection>&) { return {}; }
};

} // namespace mirel_server::rpc
