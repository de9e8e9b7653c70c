#pragma once

// How the scheduler treats the calling thread.

#include <chrono>

namespace mirel_server::proc {

// The time slice a stream thread asks for: the kernel's shortest.
inline constexpr std::chrono::microseconds kStreamSlice{100};

// Asks the scheduler for short time slices for the calling thread (its
// share of the processor stays what its nice value gives): woken, it may
// preempt the task that holds its processor instead of waiting out that
// task's whole slice, which on a busy machine is milliseconds. For threads
// that wake often and work briefly, such as the ones that carry a reply's
// stream. Child processes start with the default again. Best effort: a
// kernel without custom slices ignores the request, and a refusal changes
// nothing. False when the system refused it.
bool ask_for_short_slices(std::chrono::microseconds slice = kStreamSlice);

// Lets the calling thread's timed waits end within `slack` of their time
// instead of the default 50 microseconds later, for a thread whose short
// waits are part of a stream's latency.
bool ask_for_exact_timers(std::chrono::nanoseconds slack = std::chrono::microseconds(1));

} // namespace mirel_server::proc
