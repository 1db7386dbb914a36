#pragma once

#include <atomic>
#include <cstdint>

namespace velorama {

// A timed wait on an atomic word, as the kernel offers it (a futex): the
// waiter sleeps while the word still holds `expected`, at most `timeoutSeconds`;
// it may also return early. Notifying is one system call, no lock and no
// allocation, so the capture thread may call it.
void atomicWaitFor(const std::atomic<uint32_t>& word, uint32_t expected, double timeoutSeconds);
void atomicNotifyAll(std::atomic<uint32_t>& word);

} // namespace velorama
