#pragma once

// Kills a forked worker part-way through what it does, as a crash or a power
// cut would: the tests of atomic saves run a saving loop in a child and check
// what the kill left on disk.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace velorama::testing {

struct KilledChild {
    bool started = false;    // the child called ready() within the wait
    bool signalled = false;  // it was still running when the kill came
};

// Forks a child that runs `work` (which calls `ready` once it is under way and
// then works until it is killed; a throw ends the child with status 3), waits
// at most `readySeconds` for ready, lets it run `after` longer and kills it
// with SIGKILL. The parent only waits, so nothing of the test runs twice.
inline KilledChild killMidWay(const std::function<void(const std::function<void()>& ready)>& work,
                              std::chrono::microseconds after, double readySeconds = 20.0)
{
    KilledChild result;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return result;
    const pid_t child = ::fork();
    if (child < 0) return result;
    if (child == 0) {
        ::close(pipeEnds[0]);
        int ready = pipeEnds[1];
        try {
            work([&ready] {
                if (ready < 0) return;
                (void)!::write(ready, "r", 1);
                ::close(ready);
                ready = -1;
            });
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    pollfd wait{pipeEnds[0], POLLIN, 0};
    result.started = ::poll(&wait, 1, int(readySeconds * 1000)) == 1 && (wait.revents & POLLIN);
    ::close(pipeEnds[0]);
    if (result.started) std::this_thread::sleep_for(after);
    ::kill(child, SIGKILL);
    int status = 0;
    if (::waitpid(child, &status, 0) == child) result.signalled = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return result;
}

} // namespace velorama::testing
