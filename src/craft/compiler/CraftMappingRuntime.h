#pragma once

// The per-frame side of a compiled musical mapping, shared by the Craft
// renderer and its tests: the raw source value read from an audition
// snapshot, the per-mapping random value, the attack/release smoothing step
// and the application of a mapping record to a target's own value. None of
// these allocate.

#include "craft/compiler/CraftGPURecords.h"
#include "craft/model/CraftAuditionSnapshot.h"
#include "craft/model/CraftMusicalMapping.h"

#include <cstdint>

namespace velorama::craftMapping {

inline constexpr std::string_view defaultOSCPath = "/craft/value";
inline constexpr uint64_t randomHashStart = 0x14650FB0739D0383ull;

// The raw value of the mapping's source at `seconds`; `random` is the caller's
// value for a random source. Nothing is clamped or smoothed here.
float sourceValue(const CraftMusicalMapping& mapping, double seconds, float random,
                  const CraftAuditionSnapshot& snapshot);

// `randomSeed`, else a hash of the mapping's id.
uint64_t randomState(const CraftMusicalMapping& mapping);
// The value for the sixtieth of a second that `seconds` falls in, in [0, 1).
float randomValue(uint64_t state, double seconds);

// Moves `smoothed` toward `raw` over a frame of `deltaSeconds`, with the
// attack time while rising and the release time while falling.
float smoothingStep(float smoothed, float raw, float attackSeconds, float releaseSeconds, double deltaSeconds);

// The mapping's current smoothed value (envelope w) shaped, scaled and
// combined with `base`.
float applyCraftMapping(float base, const CraftGPUMapping& mapping);

} // namespace velorama::craftMapping
