#pragma once

#include <memory>
#include <vector>

#include "Chat/SessionBinding.h"
#include "Client/RpcInvoke.h"

namespace mirel {

// Reads "roster/list" and returns, for every bot that has an engine session,
// its trimmed bot id and session id, in roster order. Logs "roster.session"
// "list_ok" or, on any failure, WARN "rpc_failed".
class RosterSessionClient final {
public:
    RosterSessionClient(RpcInvoke invoke, std::shared_ptr<LogSink> logger);

    std::vector<RosterBotSessionRow> listBotSessions() const;

private:
    RpcInvoke invoke_;
    std::shared_ptr<LogSink> logger_;
};

} // namespace mirel
