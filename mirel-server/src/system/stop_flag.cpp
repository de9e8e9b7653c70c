#include "system/stop_flag.h"

#include <sys/socket.h>

namespace mirel_server {

void StopFlag::raise() noexcept {
    raised_.store(true, std::memory_order_seq_cst);
    if (const int fd = listener_.load(std::memory_order_seq_cst); fd >= 0)
        (void)::shutdown(fd, SHUT_RDWR);
}

void StopFlag::wake_listener(int listener) noexcept {
    listener_.store(listener, std::memory_order_seq_cst);
    // Raised before the socket was known: nobody has shut it down yet.
    if (listener >= 0 && raised_.load(std::memory_order_seq_cst))
        (void)::shutdown(listener, SHUT_RDWR);
}

} // namespace mirel_server
