#pragma once

// How a connection proves it is the application that started the engine:
// it presents the launch token the application handed the engine at start,
// from the application's own process. A token read out of somewhere by
// another process proves nothing.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace mirel_server::rpc {

class LaunchProof {
public:
    // `token`: what the application handed over; `app_pid`: its process.
    LaunchProof(std::string token, pid_t app_pid);
    ~LaunchProof();
    LaunchProof(const LaunchProof&) = delete;
    LaunchProof& operator=(const LaunchProof&) = delete;

    enum class Verdict { Proven, WrongPeer, WrongToken };
    // The peer's process is looked at first: another process learns nothing
    // of whether the token it presented was right.
    Verdict check(std::string_view presented, pid_t peer_pid) const;

    pid_t app_pid() const { return app_pid_; }

private:
    std::string token_;
    pid_t app_pid_;
};

// Equal texts, compared in time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b);

// Overwrites the bytes of `text` (the compiler may not skip it) and empties it.
void wipe(std::string& text);

} // namespace mirel_server::rpc
