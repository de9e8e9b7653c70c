#pragma once

#include <QString>

#include "Chat/ChatTurnHandle.h"

namespace mirel {

// Something that runs chat turns. Every implementation may be called from any
// thread at the same time and protects its own state. The calls block the
// calling thread until they have an answer; failures are thrown (MirelError
// for engine-facing ones).
class ChatEngineTransport {
public:
    virtual ~ChatEngineTransport() = default;

    virtual bool isOnline() const = 0;
    // Starts a turn from the user's text and returns its id and event stream.
    virtual ChatTurnHandle sendTurn(const QString& text) = 0;
    // Asks that the turn with that id stop; its stream then ends.
    virtual void abort(const QString& turnId) = 0;
};

} // namespace mirel
