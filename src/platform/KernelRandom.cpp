/*
 * Fills buffers with random bytes from getrandom, looping until the span is full, and builds
 * 64-bit values from them.
 */
#include "platform/KernelRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <random>

namespace velorama {

void fillWithKernelRandomBytes(std::span<uint8_t> bytes)
{
    size_t filled = 0;
    while (filled < bytes.size()) {
        // One call may deliver fewer bytes than asked for, so the next asks for the rest. A call
        // interrupted by a signal (EINTR) is simply repeated.
        const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n > 0) {
            filled += size_t(n);
        } else if (n < 0 && errno != EINTR) {
            // No kernel source (very old kernels, seccomp): fall back rather than fail.
            std::random_device device;
            for (size_t i = filled; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(device());
            return;
        }
    }
}

uint64_t kernelRandomUInt64()
{
    uint8_t bytes[8];
    fillWithKernelRandomBytes(bytes);
    uint64_t value = 0;
    for (uint8_t byte : bytes) value = (value << 8) | byte;
    return value;
}

} // namespace velorama
