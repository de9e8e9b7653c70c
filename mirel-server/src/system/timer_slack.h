#pragma once

// How precisely the calling thread's timed waits end.

#include <chrono>

namespace mirel_server::proc {

// Lets the calling thread's timed waits end within `slack` of their time
// instead of the default 50 microseconds later, for a thread whose short
// waits are part of a stream's latency. False when the system refused it.
bool ask_for_exact_timers(std::chrono::nanoseconds slack = std::chrono::microseconds(1));

} // namespace mirel_server::proc
