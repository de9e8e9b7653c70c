#include "Chat/OfflineChatEngineTransport.h"

#include "Protocol/MirelErrorCode.h"

namespace mirel {

ChatTurnHandle OfflineChatEngineTransport::sendTurn(const QString&) {
    throw MirelError(MirelErrorCode::networkOffline);
}

} // namespace mirel
