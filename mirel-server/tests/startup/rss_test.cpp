#include <gtest/gtest.h>

#include <limits>

#include "system/proc_stats.h"

using mirel_server::proc::rss_from_statm;

TEST(RssBytes, ReadsTheResidentPagesOfStatm) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    struct Case {
        const char* statm;
        long page;
        uint64_t bytes;
    };
    const Case cases[] = {
        {"1234 56 7 8 0 9 0\n", 4096, 56 * 4096},
        {"1 +3 0", 4096, 3 * 4096},
        {"  1\t\t7  ", 100, 700},
        {"1", 4096, 0},
        {"1 +", 4096, 0},
        {"1 -3", 4096, 0},
        {"1 3x", 4096, 0},
        {"1 99999999999999999999", 4096, 0},
        {"1 18446744073709551615", 4096, kMax},
        {"1 4503599627370496", 4096, kMax},
        {"1 5", -1, 0},
        {"", 4096, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statm);
        EXPECT_EQ(rss_from_statm(c.statm, c.page), c.bytes);
    }
}

TEST(RssBytes, IsPositiveForThisProcess) {
    EXPECT_GT(mirel_server::proc::rss_bytes(), 0u);
}
