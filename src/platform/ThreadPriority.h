#pragma once

#include <string_view>

namespace velorama {

// How far the calling thread's scheduling could be raised.
enum class ThreadPriority {
    normal,     // nothing was allowed: the thread runs as it did
    raised,     // a lower nice value
    realTime,   // round-robin real-time scheduling at a low real-time priority
};

std::string_view rawValue(ThreadPriority priority);

// Raises the calling thread's scheduling for time-critical audio work, as far
// as the system allows and never as a requirement: round-robin real-time
// scheduling (SCHED_RR at priority 5, within RLIMIT_RTPRIO or with the
// capability), else a nice value lowered by up to 10 (within RLIMIT_NICE),
// else nothing. Returns what it got. A real-time thread must block between
// bursts of work; the kernel's real-time throttling still leaves the rest of
// the desktop a share should it not.
ThreadPriority raiseCurrentThreadPriority();

} // namespace velorama
