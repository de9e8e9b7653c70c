#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "system/time_slice.h"

namespace {

// The calling thread's slice in nanoseconds as the kernel reports it;
// nullopt on kernels that do not.
std::optional<long long> own_slice() {
    std::ifstream in("/proc/thread-self/sched");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("se.slice", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos)
                return std::stoll(line.substr(colon + 1));
        }
    }
    return std::nullopt;
}

} // namespace

// A thread that asks for short slices keeps its nice value, gets the slice
// where the kernel has custom slices, and does not hand it to the processes
// it starts (a shell command run by a turn gets the default).
TEST(TimeSlice, AShortSliceKeepsTheNiceValueAndIsNotInherited) {
    std::thread([] {
        // A nice value above the default, as the engine may be started with.
        ASSERT_EQ(::setpriority(PRIO_PROCESS, 0, 5), 0);
        const std::optional<long long> before = own_slice();
        const bool granted = mirel_server::proc::ask_for_short_slices(std::chrono::microseconds(100));
        errno = 0;
        EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), 5);
        EXPECT_EQ(errno, 0);
        if (!granted || !before)
            GTEST_SKIP() << "this kernel does not report or grant custom slices";
        EXPECT_EQ(own_slice(), 100000);

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const auto slice = own_slice();
            ::_exit(slice && *slice == *before ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child kept the short slice";
    }).join();
}
