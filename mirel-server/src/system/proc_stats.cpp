#include "system/proc_stats.h"

#include <sys/resource.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <limits>
#include <malloc.h>
#include <unistd.h>

namespace mirel_server::proc {

uint64_t rss_from_statm(std::string_view statm, long page_size) {
    // Second whitespace-separated field.
    size_t i = 0;
    auto skip_ws = [&] {
        while (i < statm.size() && std::isspace(static_cast<unsigned char>(statm[i]))) {
            ++i;
        }
    };
    auto field_end = [&] {
        size_t j = i;
        while (j < statm.size() && !std::isspace(static_cast<unsigned char>(statm[j]))) {
            ++j;
        }
        return j;
    };
    skip_ws();
    i = field_end();
    skip_ws();
    size_t end = field_end();
    std::string_view field = statm.substr(i, end - i);
    if (!field.empty() && field.front() == '+') {
        field.remove_prefix(1);
    }
    if (field.empty()) {
        return 0;
    }
    uint64_t pages = 0;
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    for (char c : field) {
        if (c < '0' || c > '9') {
            return 0;
        }
        uint64_t d = static_cast<uint64_t>(c - '0');
        if (pages > (kMax - d) / 10) {
            return 0;
        }
        pages = pages * 10 + d;
    }
    uint64_t size = page_size < 0 ? 0 : static_cast<uint64_t>(page_size);
    if (size != 0 && pages > kMax / size) {
        return kMax;
    }
    return pages * size;
}

uint64_t rss_bytes() {
    int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buf[256];
        ssize_t n;
        do {
            n = ::read(fd, buf, sizeof buf);
        } while (n < 0 && errno == EINTR);
        ::close(fd);
        if (n >= 0) {
            return rss_from_statm(std::string_view(buf, static_cast<size_t>(n)), ::sysconf(_SC_PAGESIZE));
        }
    }
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0 || usage.ru_maxrss < 0) {
        return 0;
    }
    auto kib = static_cast<uint64_t>(usage.ru_maxrss);
    if (kib >= (uint64_t{1} << 54)) {
        return std::numeric_limits<uint64_t>::max();
    }
    return kib * 1024;
}

namespace {

// The figure and the instant it was read, each an atomic: two refreshes at
// once may both read /proc, and either's figure is as good.
std::atomic<uint64_t> g_recent_rss{0};
std::atomic<int64_t> g_recent_rss_at_ms{std::numeric_limits<int64_t>::min()};

int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void read_recent_rss(int64_t now_ms) {
    g_recent_rss.store(rss_bytes(), std::memory_order_relaxed);
    g_recent_rss_at_ms.store(now_ms, std::memory_order_release);
}

} // namespace

uint64_t recent_rss_bytes() {
    const int64_t at = g_recent_rss_at_ms.load(std::memory_order_acquire);
    if (at == std::numeric_limits<int64_t>::min()) {
        read_recent_rss(steady_ms());
    } else if (const int64_t now = steady_ms(); now - at >= kStaleRssMs) {
        read_recent_rss(now);
    }
    return g_recent_rss.load(std::memory_order_relaxed);
}

void refresh_recent_rss() {
    const int64_t now = steady_ms();
    const int64_t at = g_recent_rss_at_ms.load(std::memory_order_acquire);
    if (at == std::numeric_limits<int64_t>::min() || now - at >= kRecentRssMaxAgeMs)
        read_recent_rss(now);
}

void give_back_free_memory() {
    ::malloc_trim(0);
}

} // namespace mirel_server::proc
