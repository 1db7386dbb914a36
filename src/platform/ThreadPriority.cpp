#include "platform/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velorama {

namespace {

constexpr int realTimePriority = 5;
constexpr int niceSteps = 10;

} // namespace

std::string_view rawValue(ThreadPriority priority)
{
    switch (priority) {
    case ThreadPriority::normal: return "normal";
    case ThreadPriority::raised: return "raised";
    case ThreadPriority::realTime: return "realTime";
    }
    return "normal";
}

ThreadPriority raiseCurrentThreadPriority()
{
    // SCHED_RESET_ON_FORK: a child process never inherits the real-time class.
    sched_param parameter{};
    parameter.sched_priority = std::clamp(realTimePriority, sched_get_priority_min(SCHED_RR), sched_get_priority_max(SCHED_RR));
    if (pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &parameter) == 0)
        return ThreadPriority::realTime;

    // On Linux a nice value belongs to the thread (its task id), not the process.
    const auto thread = id_t(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (errno != 0) return ThreadPriority::normal;
    // Step by step: RLIMIT_NICE may allow part of the way.
    for (int target = std::max(current - niceSteps, -20); target < current; ++target)
        if (setpriority(PRIO_PROCESS, thread, target) == 0) return ThreadPriority::raised;
    return ThreadPriority::normal;
}

} // namespace velorama
