#include "system/timer_slack.h"

#include <sys/prctl.h>

namespace mirel_server::proc {

bool ask_for_exact_timers(std::chrono::nanoseconds slack) {
    return ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack.count()), 0, 0, 0) == 0;
}

} // namespace mirel_server::proc
