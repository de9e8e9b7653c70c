#pragma once

#include <memory>
#include <mutex>

#include "Chat/ChatEngineTransport.h"

namespace mirel {

// A long-lived transport that forwards every call to a replaceable inner one,
// so engines can be exchanged without rebuilding what holds the transport.
// The lock covers only reading and writing the inner transport: a turn keeps
// the stream it got from the transport that was inner when it started, while
// later calls (its abort included) go to whichever is inner when they are made.
class SwitchableChatEngineTransport final : public ChatEngineTransport {
public:
    // Throws std::invalid_argument for a null transport: the inner one is never
    // empty.
    explicit SwitchableChatEngineTransport(std::shared_ptr<ChatEngineTransport> inner);

    void replace(std::shared_ptr<ChatEngineTransport> next);
    std::shared_ptr<ChatEngineTransport> current() const;

    bool isOnline() const override { return current()->isOnline(); }
    ChatTurnHandle sendTurn(const QString& text) override { return current()->sendTurn(text); }
    void abort(const QString& turnId) override { current()->abort(turnId); }

private:
    mutable std::mutex lock_;
    std::shared_ptr<ChatEngineTransport> inner_;
};

} // namespace mirel
