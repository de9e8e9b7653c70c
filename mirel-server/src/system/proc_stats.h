#pragma once

// Figures about this process read from /proc.

#include <cstdint>
#include <string_view>

namespace mirel_server::proc {

// Resident memory of this process in bytes; 0 when it cannot be read.
uint64_t rss_bytes();
// rss_bytes as last read by refresh_recent_rss: a frequent caller (the
// liveness ping) answers from memory and refreshes the figure after its
// answer is out, so that no answer of a ping loop waits for /proc. A figure
// older than kStaleRssMs (or none) is read now instead: a rare caller still
// gets a current one.
uint64_t recent_rss_bytes();
// Reads the figure again when the kept one is older than
// kRecentRssMaxAgeMs; a clock read otherwise.
inline constexpr int kRecentRssMaxAgeMs = 250;
inline constexpr int kStaleRssMs = 2000;
void refresh_recent_rss();
// The resident figure from the text of /proc/self/statm (second field, in
// pages, times `page_size`); 0 for anything unreadable; saturating.
uint64_t rss_from_statm(std::string_view statm, long page_size);

// Hands the allocator's free pages back to the system (every arena's), so
// that a burst of large requests does not leave the process that large.
void give_back_free_memory();

} // namespace mirel_server::proc
