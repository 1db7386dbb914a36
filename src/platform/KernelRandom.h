#pragma once

// Random bytes from the kernel's random source (getrandom), for identifiers
// and seeds that must differ between runs and machines. Blocks only until the
// kernel's pool is first initialised, early in boot.

#include <cstdint>
#include <span>

namespace velorama {

void fillWithKernelRandomBytes(std::span<uint8_t> bytes);
uint64_t kernelRandomUInt64();

} // namespace velorama
