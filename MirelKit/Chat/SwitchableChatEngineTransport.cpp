#include "Chat/SwitchableChatEngineTransport.h"

#include <stdexcept>

namespace mirel {

SwitchableChatEngineTransport::SwitchableChatEngineTransport(std::shared_ptr<ChatEngineTransport> inner)
    : inner_(std::move(inner)) {
    if (!inner_) {
        throw std::invalid_argument("SwitchableChatEngineTransport needs an inner transport");
    }
}

void SwitchableChatEngineTransport::replace(std::shared_ptr<ChatEngineTransport> next) {
    if (!next) {
        throw std::invalid_argument("SwitchableChatEngineTransport needs an inner transport");
    }
    std::shared_ptr<ChatEngineTransport> previous;
    {
        std::lock_guard guard(lock_);
        previous = std::exchange(inner_, std::move(next));
    }
    // `previous` is released here, outside the lock: its destructor may wait.
}

std::shared_ptr<ChatEngineTransport> SwitchableChatEngineTransport::current() const {
    std::lock_guard guard(lock_);
    return inner_;
}

} // namespace mirel
