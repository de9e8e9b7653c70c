#include "system/time_slice.h"

#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace mirel_server::proc {

namespace {

// The kernel's struct sched_attr (its first version, which every kernel
// that has sched_setattr takes).
struct SchedAttr {
    uint32_t size;
    uint32_t sched_policy;
    uint64_t sched_flags;
    int32_t sched_nice;
    uint32_t sched_priority;
    uint64_t sched_runtime;
    uint64_t sched_deadline;
    uint64_t sched_period;
};

constexpr uint64_t kResetOnFork = 0x01; // SCHED_FLAG_RESET_ON_FORK

} // namespace

bool ask_for_short_slices(std::chrono::microseconds slice) {
#ifdef SYS_sched_setattr
    // The nice value is part of the request: the thread's own is kept (a
    // lower one would be refused without privilege, a higher one would
    // change its share).
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    if (nice == -1 && errno != 0)
        return false;
    SchedAttr attr{};
    attr.size = sizeof attr;
    attr.sched_policy = SCHED_OTHER;
    attr.sched_flags = kResetOnFork;
    attr.sched_nice = nice;
    attr.sched_runtime = static_cast<uint64_t>(std::chrono::nanoseconds(slice).count());
    return ::syscall(SYS_sched_setattr, 0, &attr, 0u) == 0;
#else
    (void)slice;
    return false;
#endif
}

bool ask_for_exact_timers(std::chrono::nanoseconds slack) {
    return ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack.count()), 0, 0, 0) == 0;
}

} // namespace mirel_server::proc
