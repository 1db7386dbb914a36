/*
 * Thin wrappers over the futex system call, private to one process. Callers must read the word
 * again after a wait, as the result does not say why it ended.
 */
#include "platform/AtomicWait.h"

#include <cmath>
#include <climits>
#include <ctime>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velorama {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the kernel waits on the word itself");

void atomicWaitFor(const std::atomic<uint32_t>& word, uint32_t expected, double timeoutSeconds)
{
    // Written as a negation so that NaN returns at once too.
    if (!(timeoutSeconds > 0.0)) return;
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(std::floor(timeoutSeconds));
    // 1.25 seconds becomes 1 s and 250000000 ns.
    timeout.tv_nsec = static_cast<long>((timeoutSeconds - std::floor(timeoutSeconds)) * 1e9);
    syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, &timeout, nullptr, 0);
}

void atomicNotifyAll(std::atomic<uint32_t>& word)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

} // namespace velorama
