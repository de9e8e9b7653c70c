#pragma once

// How much of a model's reply the engine holds at once, in one place for
// every wire style. A model service that passes one of these is broken or
// hostile: the stream fails with SseErrorClass::TooLarge and the turn ends.
// Each bound is far above what a real reply needs: a model's whole output
// (even hundreds of thousands of tokens) fits in the reply bound, a written
// file of several megabytes in one tool call.

#include <cstddef>
#include <string>

namespace mirel_server::http_sse::bounds {

inline constexpr size_t kMiB = 1024u * 1024;

// The decoded body of one response (after gzip and the like): about a
// hundred times a long reply's events, so it ends only a body that never
// ends or a compression bomb.
inline constexpr size_t kMaxBodyBytes = 256 * kMiB;
// Decoded bytes one pull of the transfer hands the reader before the
// transfer pauses until they are read: a compressed body is unpacked as it
// is read, never ahead of it.
inline constexpr size_t kMaxReadAheadBytes = 1 * kMiB;
// One event: its data lines together (and so also any one line).
inline constexpr size_t kMaxEventBytes = 8 * kMiB;
// The text of one turn's reply, every round together: what a running turn
// streams and a finished turn keeps.
inline constexpr size_t kMaxReplyBytes = 8 * kMiB;
// One tool call: its id, name and arguments together.
inline constexpr size_t kMaxToolCallBytes = 8 * kMiB;
// Tool calls in one reply, and the bytes of all of them together.
inline constexpr size_t kMaxToolCallsPerRound = 1024;
inline constexpr size_t kMaxRoundToolCallBytes = 16 * kMiB;
// The body of an error response that is read for the service's message.
inline constexpr size_t kMaxErrorBodyBytes = 64u * 1024;

// "<what> larger than <bound> bytes", the detail of a TooLarge failure.
inline std::string too_large(const char* what, size_t bound) {
    return std::string(what) + " larger than " + std::to_string(bound) + " bytes";
}

} // namespace mirel_server::http_sse::bounds
