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
};

} // namespace mirel_server::rpc
