#pragma once

#include <memory>

#include <QString>

#include "Chat/ChatTurnEvent.h"
#include "Seams/Channel.h"

namespace mirel {

// The events of one turn, in order; closed after the last one. One consumer.
using ChatTurnEventStream = Channel<ChatTurnEvent>;

struct ChatTurnHandle {
    QString turnId;
    std::shared_ptr<ChatTurnEventStream> events;

    ChatTurnHandle(QString turnId, std::shared_ptr<ChatTurnEventStream> events)
        : turnId(std::move(turnId)), events(std::move(events)) {}
};

} // namespace mirel
