#pragma once

#include "Chat/ChatEngineTransport.h"

namespace mirel {

// The stand-by transport while no engine is connected: every turn fails with
// NETWORK_OFFLINE and aborts do nothing.
class OfflineChatEngineTransport final : public ChatEngineTransport {
public:
    bool isOnline() const override { return false; }
    ChatTurnHandle sendTurn(const QString& text) override;
    void abort(const QString& turnId) override {}
};

} // namespace mirel
