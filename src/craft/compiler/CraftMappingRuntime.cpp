/*
 * Computes how a musical mapping drives a parameter. sourceValue gives the raw level,
 * smoothingStep eases the last smoothed level towards it, and applyCraftMapping shapes a level and
 * combines it with the base value. Nothing is kept between calls: the caller carries the smoothed
 * level, which applyCraftMapping expects in the last envelope lane, and passes in the random
 * number that sourceValue returns.
 */
#include "craft/compiler/CraftMappingRuntime.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace velorama::craftMapping {
namespace {

float lookup(const std::map<std::string, float, std::less<>>& values, std::string_view key)
{
    const auto found = values.find(key);
    // A controller or path with no entry in the snapshot reads as 0, the same as a silent source.
    return found == values.end() ? 0.0f : found->second;
}

} // namespace

float sourceValue(const CraftMusicalMapping& mapping, double seconds, float random,
                  const CraftAuditionSnapshot& snapshot)
{
    switch (mapping.source) {
    case CraftMusicalSource::bass: return snapshot.bass;
    case CraftMusicalSource::mids: return snapshot.mids;
    case CraftMusicalSource::highs: return snapshot.highs;
    case CraftMusicalSource::energy: return snapshot.energy;
    case CraftMusicalSource::kick: return snapshot.kick;
    case CraftMusicalSource::onset: return snapshot.onset;
    case CraftMusicalSource::beat: return snapshot.beat;
    case CraftMusicalSource::build: return snapshot.build;
    case CraftMusicalSource::preDrop: return snapshot.preDrop;
    case CraftMusicalSource::impact: return snapshot.impact;
    case CraftMusicalSource::peak: return snapshot.peak;
    case CraftMusicalSource::release: return snapshot.release;
    case CraftMusicalSource::sub: return snapshot.sub;
    case CraftMusicalSource::lowMid: return snapshot.lowMid;
    case CraftMusicalSource::highMid: return snapshot.highMid;
    case CraftMusicalSource::treble: return snapshot.treble;
    case CraftMusicalSource::rms: return snapshot.rms;
    case CraftMusicalSource::peakLevel: return snapshot.peakLevel;
    case CraftMusicalSource::transient: return snapshot.transient;
    case CraftMusicalSource::spectralFlux: return snapshot.spectralFlux;
    case CraftMusicalSource::beatPhase: return snapshot.beatPhase;
    case CraftMusicalSource::barPhase: return snapshot.barPhase;
    case CraftMusicalSource::midiCC: {
        // "<channel>:<controller>", "*" for any channel; built on the stack.
        char key[8];
        char* end = key;
        if (mapping.midiChannel) {
            end = std::to_chars(end, key + sizeof key, unsigned(*mapping.midiChannel)).ptr;
        } else {
            *end++ = '*';
        }
        *end++ = ':';
        end = std::to_chars(end, key + sizeof key, unsigned(mapping.midiController.value_or(0))).ptr;
        return lookup(snapshot.midiValues, std::string_view(key, size_t(end - key)));
    }
    case CraftMusicalSource::osc:
        return lookup(snapshot.oscValues, mapping.oscPath ? std::string_view(*mapping.oscPath) : defaultOSCPath);
    case CraftMusicalSource::lfo: {
        const double rate = mapping.lfoRate.value_or(1.0);
        const double phase = mapping.lfoPhase.value_or(0.0);
        // Phase counts in cycles, and the sine is moved from [-1, 1] to [0, 1]: at rate 1 and
        // phase 0 the value is 0.5 at 0 s and 1 at 0.25 s.
        return float((std::sin(2.0 * std::numbers::pi * (seconds * rate + phase)) + 1.0) / 2.0);
    }
    case CraftMusicalSource::random: return random;
    }
    return 0.0f;
}

uint64_t randomState(const CraftMusicalMapping& mapping)
{
    return mapping.randomSeed ? *mapping.randomSeed : fnv1a64(randomHashStart, mapping.id.toString());
}

float randomValue(uint64_t state, double seconds)
{
    // The value changes 60 times a second and depends only on state and time, so 0.51 s gives
    // frame 30 whenever it is asked for.
    const double frames = std::floor(seconds * 60.0);
    // NaN and negative times read as frame 0; huge ones saturate.
    const uint64_t n = !(frames > 0) ? 0 : frames >= 1.8e19 ? UINT64_MAX : uint64_t(frames);
    uint64_t h = state + n * 0x9E3779B97F4A7C15ull;
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    // The top 24 bits fit a float exactly, so the result stays below 1.
    return float(double(h >> 40) / 16777216.0);
}

float smoothingStep(float smoothed, float raw, float attackSeconds, float releaseSeconds, double deltaSeconds)
{
    const double tau = raw > smoothed ? attackSeconds : releaseSeconds;
    // A time constant of 0 or less, or NaN, jumps straight to raw. Otherwise about 63 % of the gap
    // closes in one time constant, and the 0.0001 floor keeps a zero delta moving.
    const double k = !(tau > 0) ? 1.0 : 1.0 - std::exp(-std::max(deltaSeconds, 0.0001) / tau);
    return float(smoothed + (double(raw) - smoothed) * k);
}

float applyCraftMapping(float base, const CraftGPUMapping& mapping)
{
    const uint32_t flags = mapping.sourceNodeParameter[3];
    float v = std::clamp(mapping.envelope[3], 0.0f, 1.0f);
    // Inverting comes before shaping: with curve 0, a level of 0.8 gives 0.2 squared = 0.04, not 1
    // - 0.64.
    if (flags & craftMappingFlags::inverted) {
        v = 1.0f - v;
    }
    const float curve = std::clamp(mapping.envelope[2], 0.0f, 1.0f);
    // Curve 0 squares the level and curve 1 raises it to the power 0.45, so higher curves lift low
    // levels.
    const float shaped = std::pow(v, 2.0f - 1.55f * curve);
    const float g = mapping.response[1] + shaped * mapping.response[0];
    float result = g;
    // Code 0 replaces the base and 2 multiplies it; other codes add. With base 3 and g 0.6 that
    // gives 0.6, 1.8 or 3.6.
    switch ((flags >> craftMappingFlags::combineShift) & 0xFF) {
    case 0: result = g; break;
    case 2: result = base * g; break;
    default: result = base + g; break;
    }
    if (flags & craftMappingFlags::ranged) {
        // The bounds are sorted because std::clamp is undefined when low exceeds high, and a
        // record may hold them either way round.
        const float low = std::min(mapping.response[2], mapping.response[3]);
        const float high = std::max(mapping.response[2], mapping.response[3]);
        result = std::clamp(result, low, high);
    }
    return result;
}

} // namespace velorama::craftMapping
