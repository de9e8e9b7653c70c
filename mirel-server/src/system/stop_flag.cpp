#include "system/stop_flag.h"

#include <sys/eventfd.h>

#include <cstdint>
#include <unistd.h>

namespace mirel_server {

StopFlag::StopFlag() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopFlag::~StopFlag() {
    if (fd_ >= 0)
        ::close(fd_);
}

void StopFlag::raise() noexcept {
    raised_.store(true, std::memory_order_release);
    if (fd_ >= 0) {
        const uint64_t one = 1;
        // The counter stays non-zero once written; a full counter (never,
        // in practice) is just as readable.
        (void)!::write(fd_, &one, sizeof one);
    }
}

} // namespace mirel_server
