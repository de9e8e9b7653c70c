#include "rpc/launch_proof.h"

#include <algorithm>
#include <cstring>

namespace mirel_server::rpc {

LaunchProof::LaunchProof(std::string token, pid_t app_pid) : token_(std::move(token)), app_pid_(app_pid) {}

LaunchProof::~LaunchProof() {
    wipe(token_);
}

LaunchProof::Verdict LaunchProof::check(std::string_view presented, pid_t peer_pid) const {
    if (app_pid_ <= 0 || peer_pid != app_pid_)
        return Verdict::WrongPeer;
    return same_secret(presented, token_) ? Verdict::Proven : Verdict::WrongToken;
}

bool same_secret(std::string_view a, std::string_view b) {
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    const size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned char>(x ^ y);
    }
    return diff == 0;
}

void wipe(std::string& text) {
    if (!text.empty())
        ::explicit_bzero(text.data(), text.size());
    text.clear();
}

} // namespace mirel_server::rpc
