#include "rpc/services.h"

namespace mirel_server::rpc {

uint64_t Services::uptime_ms() const {
    auto d = std::chrono::steady_clock::now() - start;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

} // namespace mirel_server::rpc
