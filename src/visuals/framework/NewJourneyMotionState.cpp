/*
 * Moves a journey's musical state forward by one frame and reads the silk-light brightness back
 * from it. advance() first ages and smooths what earlier frames left, then clears stream-bound
 * memory if the stream changed, then admits a new accent, and last adds travel. An accent
 * therefore starts at age zero and is placed from the distance reached before this frame's travel.
 * silkLightPulse() changes nothing and works from the age and strength that advance() keeps.
 */
#include "visuals/framework/NewJourneyMotionState.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {

constexpr float maximumStep = 1.0f / 15.0f;
constexpr float accentLifetime = 8.0f;
constexpr float silkLightDuration = 2.6f;

// The share of the remaining gap to close in dt seconds. The exponential makes the result
// independent of frame rate for a steady target: two steps of dt/2 leave the same gap as one of
// dt.
float smoothingFactor(float rate, float dt) { return 1.0f - std::exp(-rate * dt); }

float smoothToward(float value, float target, float rising, float falling, float dt)
{
    return value + (target - value) * smoothingFactor(target > value ? rising : falling, dt);
}

Float4 smoothToward(Float4 value, Float4 target, float rising, float falling, float dt)
{
    return {smoothToward(value.x, target.x, rising, falling, dt), smoothToward(value.y, target.y, rising, falling, dt),
            smoothToward(value.z, target.z, rising, falling, dt), smoothToward(value.w, target.w, rising, falling, dt)};
}

// An event counts only while it is news: captured at most 0.2 s ago and at
// most 0.02 s ahead of the clock. Unstamped events, or no clock, always count.
bool isTimely(const AudioRhythmEvent& event, double now)
{
    if (event.captureHostTime <= 0.0 || now <= 0.0) return true;
    const double age = now - event.captureHostTime;
    return age >= -0.02 && age <= 0.2;
}

float kindCode(AudioRhythmEventKind kind) { return kind == AudioRhythmEventKind::lowFrequencyImpact ? 1.0f : 2.0f; }

float smoothstep(float x) { return x * x * (3.0f - 2.0f * x); }

} // namespace

void NewJourneyMotionState::advance(float barsAdvanced, bool silkLightEnabled,
                                    const std::optional<AudioRhythmEvent>& rhythmEvent,
                                    uint64_t streamDiscontinuitySequence, Float4 audioBands, Float2 audioPulses,
                                    float audioPresence, float deltaTime, float journeySpeed, float intensity,
                                    float journeyPace, float motionRate, double now)
{
    // The comparison also sends a NaN step to 0. A stalled frame of 0.5 s gives c = 0.067 and p =
    // 0.5.
    const float c = deltaTime > 0.0f ? std::min(deltaTime, maximumStep) : 0.0f;
    const float p = deltaTime > 0.0f ? deltaTime : 0.0f;
    const float clampedIntensity = std::clamp(intensity, 0.0f, 1.0f);
    const bool eventTimely = rhythmEvent && isTimely(*rhythmEvent, now);

    ambientTime += c;

    // The signature cue keeps its own stream sequence and event memory.
    SignatureCueState& cue = signatureCue;
    if (cue.age >= 0.0f) cue.age = std::min(cue.age + p, 30.0f);
    cue.cooldown = std::max(cue.cooldown - p, 0.0f);
    const float g = audioPresence * clampedIntensity;
    const float leak = (g <= 0.0f || g < 0.04f) ? 0.1f : 0.025f;
    // At g = 1 tension gains 0.15 and loses 0.025 per second, so it fills in 8 s; in silence the
    // leak is 0.1 and it empties in 10 s. It holds level at g = 1/6.
    cue.tension = std::clamp(cue.tension + p * (0.15f * std::clamp(g, 0.0f, 1.0f) - leak), 0.0f, 1.0f);
    if (streamDiscontinuitySequence != cue.streamSequence) cue.startStream(streamDiscontinuitySequence);
    if (rhythmEvent && cue.lastSequence != rhythmEvent->sequence) {
        // Remembered before the checks below, so an event refused for its age or by the cooldown
        // is not tried again on the next frame.
        cue.lastSequence = rhythmEvent->sequence;
        if (p > 0.0f && cue.cooldown == 0.0f && rhythmEvent->strength > 0.0f && eventTimely) {
            cue.age = 0.0f;
            cue.strength = std::min(rhythmEvent->strength, 1.5f);
            cue.kind = kindCode(rhythmEvent->kind);
            cue.cooldown = 1.35f;
            cue.tension = std::min(cue.tension + 0.12f * cue.strength, 1.0f);
        }
    }

    eventClock += p;

    // A slot holds age, strength, kind and place along the journey; a negative age marks it free.
    for (Float4& slot : accents) {
        if (slot.x < 0.0f) continue;
        slot.x += p;
        if (slot.x > accentLifetime) slot.x = -1.0f;
    }

    bands = smoothToward(bands, audioBands * clampedIntensity, 14.0f, 3.2f, c);
    // The fourth lane follows the impulse as the last frame left it, before this frame's decay and
    // accent.
    retained = smoothToward(retained, Float4{bands.x, bands.y, bands.z, impulse}, 2.0f, 0.45f, c);

    cooldown = std::max(cooldown - p, 0.0f);
    silkLightCooldown = std::max(silkLightCooldown - p, 0.0f);
    impulse *= std::exp(-3.0f * p);
    if (focusAge >= 0.0f) focusAge = std::min(focusAge + p, 2.0f);
    if (silkLightAge >= 0.0f) {
        silkLightAge += p;
        if (silkLightAge >= silkLightDuration) {
            silkLightAge = -1.0f;
            silkLightStrength = 0.0f;
        }
    }

    const float kick = std::max(audioPulses.x, 0.7f * audioPulses.y);

    if (streamDiscontinuitySequence != streamSequence) {
        // Nothing heard on the old stream counts; how far the journey got stays.
        streamSequence = streamDiscontinuitySequence;
        lastRhythmSequence.reset();
        // Taking the current kick as the previous one keeps the jump between streams from passing
        // for a rise.
        previousKick = kick;
        focusAge = -1.0f;
        focusSignedStrength = 0.0f;
        silkLightAge = -1.0f;
        silkLightStrength = 0.0f;
        silkLightCooldown = 0.0f;
        accents.assign(accentSlots, Float4{-1.0f, 0.0f, 0.0f, 0.0f});
        retained = {};
        structuralArc = {};
    }

    // At most one accent a frame: from a new, timely event, or, until the
    // stream's first event, from a rising kick.
    bool accent = false;
    float peak = 0.0f, strength = 0.0f, kind = 1.0f, focusValue = 0.0f;
    bool fromEvent = false;
    if (rhythmEvent) {
        const bool isNew = lastRhythmSequence != rhythmEvent->sequence;
        if (isNew && rhythmEvent->strength > 0.0f && intensity > 0.0f && eventTimely) {
            accent = fromEvent = true;
            peak = intensity * std::max(kick, rhythmEvent->strength);
            strength = intensity * rhythmEvent->strength;
            kind = kindCode(rhythmEvent->kind);
            focusValue = rhythmEvent->strength;
        }
        // Stored even for a refused event, which uses it up and turns the kick path off for the
        // rest of the stream.
        lastRhythmSequence = rhythmEvent->sequence;
    } else if (!lastRhythmSequence && kick > 0.2f && kick > previousKick + 0.08f && intensity > 0.0f &&
               cooldown == 0.0f) {
        // After a kick of 0.25, one of 0.30 is no accent but 0.34 is, being more than 0.08 higher.
        // The 0.1 s cooldown set below holds back this path alone; events are accepted regardless
        // of it.
        accent = true;
        peak = strength = kick * intensity;
        focusValue = kick;
    }
    if (accent) {
        impulse = std::max(impulse, std::min(peak, 1.5f));
        cooldown = 0.1f;
        eventTimes = {eventClock, eventTimes.x, eventTimes.y, eventTimes.z};
        if (!accents.empty()) {
            const int64_t slots = int64_t(accents.size());
            // The double remainder keeps the index in range even for a negative cursor: with 8
            // slots, -1 gives 7 and 8 gives 0.
            const int64_t slot = ((accentCursor % slots) + slots) % slots;
            accents[size_t(slot)] = {0.0f, std::min(strength, 1.25f), kind, distance + 6.0f};
            accentCursor = (slot + 1) % slots;
        }
        focusAge = 0.0f;
        const float focus = std::min(intensity * std::max(focusValue, 0.35f), 1.25f);
        focusSignedStrength = kind == 2.0f ? -focus : focus;
        if (fromEvent && silkLightEnabled && silkLightCooldown == 0.0f) {
            const float s = rhythmEvent->strength;
            // At strength 0.5 a low-frequency impact lights the silk and any other kind does not.
            const bool bright = rhythmEvent->kind == AudioRhythmEventKind::lowFrequencyImpact ? s >= 0.42f : s >= 0.72f;
            if (bright) {
                silkLightAge = 0.0f;
                silkLightStrength = std::min(intensity * std::max(s, 0.5f), 1.2f);
                silkLightCooldown = silkLightDuration;
            }
        }
    }

    previousKick = kick;
    impactMotion += (impulse - impactMotion) * smoothingFactor(9.0f, c);

    // Travel: the bars already carry the frame's length, so the advance is not
    // scaled by the step; motion time slows while the music is absent.
    const float step = c * motionRate;
    const float advanceBy = motionRate * journeySpeed * (journeyPace + 0.5f) * 1.15f * std::max(barsAdvanced, 0.0f);
    distance += advanceBy;
    // A zero step, from a paused frame or a zero motion rate, would divide by zero; the target is
    // then 0.
    const float velocityTarget = step > 0.0f ? advanceBy / step : 0.0f;
    velocity += (velocityTarget - velocity) * smoothingFactor(1.6f, c);
    const float b = barsAdvanced > 0.0f ? 0.7f : 0.22f;
    // With bars moving and presence 0.5 the step is scaled by 0.7 + 0.3 * 0.5 = 0.85; at full
    // presence it counts whole.
    time += step * (b + (1.0f - b) * std::clamp(audioPresence, 0.0f, 1.0f));
}

float NewJourneyMotionState::silkLightPulse() const
{
    if (!(silkLightAge >= 0.0f && silkLightAge < silkLightDuration)) return 0.0f;
    // Both ramps scale the strength: at age 0.21 the rise is half way and smoothstep(0.5) is 0.5,
    // so the pulse is half the strength; at 2.25 the fade gives the same.
    const float a = std::min(silkLightAge / 0.42f, 1.0f);
    const float f = std::clamp((silkLightDuration - silkLightAge) / 0.7f, 0.0f, 1.0f);
    return smoothstep(a) * smoothstep(f) * silkLightStrength;
}

} // namespace velorama
