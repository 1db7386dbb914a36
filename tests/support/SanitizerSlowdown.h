#pragma once

namespace velorama::testing {

// How much longer a wall-clock bound may take in this build. Sanitizer builds
// run several times slower, and CI runs them on two busy cores: a bound that
// says "at once" or "within seconds" must still tell a slow run from a hang.
#if defined(__SANITIZE_THREAD__)
inline constexpr double kSanitizerSlowdown = 5.0;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr double kSanitizerSlowdown = 3.0;
#else
inline constexpr double kSanitizerSlowdown = 1.0;
#endif

} // namespace velorama::testing
