/*
 * Turns each frame's audio levels, beats and rhythm events into motion that flows without jumps.
 * step first ages the signature ring, then smooths the levels, integrates the phases and sways the
 * plants and filaments, and only then looks at the frame's rhythm event. An accepted event starts
 * a pulse through emitPulse, raises the rhythm levels and enters the signature ring, so plants and
 * memory feel it from the next frame on. The signature cue judges the same event separately, with
 * its own cooldown, and recordSignature later copies that cue into the ring. Both rings are
 * written in place at wrapping cursors.
 */
#include "visuals/framework/ProceduralMotionState.h"

#include "model/performance/MonotoneCurve.h"
#include "model/catalog/ProceduralWorldCatalog.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "visuals/framework/ProceduralHash.h"
#include "visuals/framework/VisualMotionFunctions.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velorama {

namespace {

// About 137.5 degrees, so successive pulse slots point in well-spread directions.
constexpr float goldenAngle = 2.3999631f;
// After a stall the smoothed state advances by no more than this, so levels and springs do not
// leap.
constexpr float maximumStep = 1.0f / 15.0f;
constexpr std::array<float, 5> plantDriveCurve{0.45f, 1.0f, 1.5f, 1.7f, 1.9f};
constexpr std::array<float, 5> pulseStrengthCurve{0.5f, 1.0f, 1.5f, 1.7f, 1.9f};
// Styles with rules of their own.
constexpr int mercuryPetals = 7, pearlResonance = 12, electricBloom = 15, phosphorDelta = 20, halationGarden = 21,
              supernovaChoir = 24;

// The exponential form makes the result independent of frame rate: two half steps close the same
// share of the gap as one whole step. A rate of 22 over 1/60 s closes about 31 percent.
float smoothingFactor(float rate, float dt) { return 1.0f - std::exp(-rate * dt); }

float smoothToward(float value, float target, float rising, float falling, float dt)
{
    return value + smoothingFactor(target > value ? rising : falling, dt) * (target - value);
}

// The comparison is false for NaN, so a NaN level becomes 0 instead of spreading through the
// smoothed state.
float clamp01(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }

std::optional<double> parameter(const VisualFrameInput& input, const char* name)
{
    const auto found = input.parameters.find(name);
    if (found == input.parameters.end()) return std::nullopt;
    return found->second;
}

// The remainder stays below 2^24, where a float still holds whole numbers exactly, so neighbouring
// sequence numbers give distinct hash inputs.
float eventToken(uint64_t sequence) { return proceduralHash(float(sequence % 1000003u)); }

// Within `past` seconds behind the uptime, or at most 0.02 s ahead of it.
bool isFresh(double captured, double now, double past)
{
    const double age = now - captured;
    return age >= -0.02 && age <= past;
}

} // namespace

void ProceduralMotionState::step(const VisualFrameInput& input, Float4 bandLevels, Float4 rhythmLevels, float drive,
                                 float deltaTime, const Clock& uptime)
{
    const int style = ProceduralWorldCatalog::index(input.systemID).value_or(-1);
    // Two steps are kept: dtc is capped and drives the motion, dtp is the whole elapsed time for
    // signature ages and the cue. A negative or NaN delta makes both 0.
    const float dtc = deltaTime > 0.0f ? std::min(deltaTime, maximumStep) : 0.0f;
    const float dtp = deltaTime > 0.0f ? deltaTime : 0.0f;
    const float intensityClamped = clamp01(input.intensity);
    const AudioFeaturesSnapshot& audio = input.audio;
    const uint64_t stream = audio.streamDiscontinuitySequence;

    time += dtc;

    // A signature with negative x is idle. Reaching the lifetime returns the slot to that state.
    const float signatureLifetime = style == mercuryPetals ? 16.0f : 8.0f;
    for (Float4& entry : signatures) {
        if (entry.x < 0.0f) continue;
        entry.x += dtp;
        if (entry.x > signatureLifetime) entry.x = -1.0f;
    }
    // streamSequence still holds the old stream here. It is updated only at the pulse reset
    // further down, so both places notice the same change.
    if (streamSequence != stream) std::fill(signatures.begin(), signatures.end(), Float4{-1.0f, 0.0f, 0.0f, 0.0f});

    // Phase velocity and the camera travel it drives.
    const VisualSystemDescriptor* descriptor = VisualSystemCatalog::descriptor(input.systemID);
    const float ambient = descriptor ? descriptor->dynamicsTuning.ambientMotion : 0.64f;
    const auto currentStrength = parameter(input, "currentStrength");
    const float strengthFactor = currentStrength ? currentStrengthSpeed(float(*currentStrength)) : 1.29f;
    const float targetVelocity =
        ambientLiveliness(drive, ambient) * strengthFactor * input.motionSpeedMultiplier();
    // The phase integrates a smoothed velocity, so a sudden change of drive or strength alters the
    // speed gradually and never makes the phase jump.
    velocity += smoothingFactor(3.2f, dtc) * (targetVelocity - velocity);
    phase += dtc * velocity;

    const auto& arc = input.musicalDynamics.arcDrive;
    // Rises at rate 2.4 and falls at 0.6, so an arc builds in under half a second or so but
    // lingers about four times as long.
    const Float4 arcTarget = Float4{clamp01(arc.x), clamp01(arc.y), clamp01(arc.z), clamp01(arc.w)} * intensityClamped;
    structuralArc = {smoothToward(structuralArc.x, arcTarget.x, 2.4f, 0.6f, dtc),
                     smoothToward(structuralArc.y, arcTarget.y, 2.4f, 0.6f, dtc),
                     smoothToward(structuralArc.z, arcTarget.z, 2.4f, 0.6f, dtc),
                     smoothToward(structuralArc.w, arcTarget.w, 2.4f, 0.6f, dtc)};

    const Float4 bandTarget = bandLevels * intensityClamped;
    bands = {smoothToward(bands.x, bandTarget.x, 22.0f, 4.0f, dtc), smoothToward(bands.y, bandTarget.y, 22.0f, 4.0f, dtc),
             smoothToward(bands.z, bandTarget.z, 22.0f, 4.0f, dtc), smoothToward(bands.w, bandTarget.w, 22.0f, 4.0f, dtc)};
    // Peak hold: a higher level is taken at once, and a lower one lets the old peak decay by about
    // 10 percent per 1/60 s.
    rhythm = componentMax(rhythmLevels * intensityClamped, rhythm * std::exp(-6.0f * dtc));

    const auto journeyPace = parameter(input, "journeyPace");
    pace = journeyPace ? clamp01(float(*journeyPace)) : 0.5f;
    // The pace sets how fast the camera travels against the phase: still at
    // 0, with the phase at the default (0.5) and four times as fast at the top.
    const float travel = pace <= 0.5f ? 2.0f * pace : 1.0f + 6.0f * (pace - 0.5f);
    // Kept apart from phase so that a change of pace alters only the speed from here on, not the
    // distance already travelled.
    cameraPhase += dtc * velocity * travel;

    // Read before this frame's event raises rhythm below, so an event kicks the plants one frame
    // later.
    const float accent = std::max(rhythm.x, rhythm.y);
    if (style == mercuryPetals || style == electricBloom || style == halationGarden)
        botanical.step(dtc, phase, bands, accent, sampleMonotoneCurve(plantDriveCurve, input.sceneMotion), 1.0f);
    if (style == electricBloom)
        electric.step(dtc, phase, bands, accent, sampleMonotoneCurve(plantDriveCurve, input.sceneMotion));

    const std::optional<AudioRhythmEvent>& event = audio.rhythmEvent;
    // This style's cue ignores weak events. The pulse code below still sees them.
    const bool cueSeesEvent = event && !(style == supernovaChoir && event->strength < 0.55f);
    const double now = uptime.now();

    // The signature cue.
    if (signature.age >= 0.0f) signature.age = std::min(signature.age + dtp, 30.0f);
    // Stops at exactly 0, which the equality test for a new cue relies on.
    signature.cooldown = std::max(signature.cooldown - dtp, 0.0f);
    const float x = std::clamp(drive * intensityClamped, 0.0f, 1.0f);
    // Tension gains 0.15x a second and loses 0.025, or 0.1 when nearly silent. At x = 1 it fills
    // in 8 s, and it holds level at x = 1/6.
    signature.tension = std::clamp(signature.tension + dtp * (0.15f * x - (x < 0.04f ? 0.1f : 0.025f)), 0.0f, 1.0f);
    if (signature.streamSequence != stream) signature.startStream(stream);
    if (cueSeesEvent && signature.lastSequence != event->sequence) {
        // Noted before the checks, so an event refused for cooldown or staleness is dropped rather
        // than tried again next frame.
        signature.lastSequence = event->sequence;
        // An event without a time stamp, or a clock that reads no time, counts as fresh because
        // its age cannot be told.
        const bool fresh = event->captureHostTime <= 0.0 || now <= 0.0 || isFresh(event->captureHostTime, now, 0.2);
        if (dtp > 0.0f && signature.cooldown == 0.0f && event->strength > 0.0f && fresh) {
            signature.age = 0.0f;
            signature.strength = std::min(event->strength, 1.5f);
            signature.kind = event->kind == AudioRhythmEventKind::lowFrequencyImpact ? 1.0f : 2.0f;
            signature.cooldown = style == electricBloom || style == supernovaChoir ? 2.8f : 1.35f;
            signature.tension = std::min(signature.tension + 0.12f * signature.strength, 1.0f);
            signatureToken = eventToken(event->sequence);
        }
    }

    const Float4 memoryTarget{bands.x, bands.y, bands.z, accent};
    // The lanes rise alike but fade at their own rates; y lasts longest, with a time constant of 4
    // s.
    memory = {smoothToward(memory.x, memoryTarget.x, 1.8f, 0.35f, dtc),
              smoothToward(memory.y, memoryTarget.y, 1.8f, 0.25f, dtc),
              smoothToward(memory.z, memoryTarget.z, 1.8f, 0.8f, dtc),
              smoothToward(memory.w, memoryTarget.w, 1.8f, 0.55f, dtc)};

    // Four damped oscillators, each its own frequency.
    const float sub = dtc / 4.0f;
    const Float4 omega{5.8f, 7.1f, 8.3f, 4.2f};
    // Speed is updated before position, which keeps the springs stable at these substeps. Nothing
    // pushes them here; the kicks come from emitPulse.
    for (int i = 0; i < 4; ++i) {
        // The lanes are walked as an array, so Float4 must keep x, y, z and w one after another.
        float* position = &resonance.x;
        float* speed = &resonanceVelocity.x;
        const float* w = &omega.x;
        for (int lane = 0; lane < 4; ++lane) {
            speed[lane] += sub * (-w[lane] * w[lane] * position[lane] - 2.4f * speed[lane]);
            position[lane] = std::clamp(position[lane] + sub * speed[lane], -0.8f, 0.8f);
        }
    }

    for (ProceduralPulse& pulse : pulses) {
        if (pulse.timing.x < 0.0f) continue;
        // Pulses age by the capped step, unlike the signatures, so a stall does not skip part of a
        // pulse.
        pulse.timing.x += dtc;
        if (pulse.timing.x > 6.0f) pulse.timing.x = -1.0f;
    }
    if (streamSequence != stream) {
        streamSequence = stream;
        // Sequence numbers may repeat in a new stream, so forgetting the last one lets its first
        // event through. Taking over the current beat index keeps the beat in progress from making
        // a pulse.
        lastEventSequence.reset();
        std::fill(pulses.begin(), pulses.end(), ProceduralPulse{});
        structuralArc = {};
        memory = {};
        resonance = {};
        resonanceVelocity = {};
        lastBeat = input.clock.beatIndex;
    }

    if (!event) {
        // Without analysed audio the clock's beats make the pulses.
        if (audio.captureHostTime != 0.0) return;
        if (input.clock.beatIndex != lastBeat && rhythmLevels.x > 0.15f) {
            // Stored only when a pulse is made, so a beat that begins too quiet can still pulse
            // once the level passes 0.15.
            lastBeat = input.clock.beatIndex;
            emitPulse(style, rhythmLevels.x * input.intensity, 0.0f);
        }
        return;
    }
    // The snapshot can carry the same event for several frames; the sequence number lets it act
    // once.
    if (lastEventSequence == event->sequence) return;
    lastEventSequence = event->sequence;
    if (!(event->strength > 0.0f)) return;
    if (event->captureHostTime > 0.0 && !isFresh(event->captureHostTime, now, 0.25)) return;

    const bool impact = event->kind == AudioRhythmEventKind::lowFrequencyImpact;
    // Weak events count as at least 0.35. With intensity 0.8, strength 0.1 and a curve value of 1,
    // p is 0.8 * 1.35 * 0.35 = 0.378. emitPulse limits it further to 1.2, while rhythm and the
    // signature keep up to 1.4.
    const float p = std::min(input.intensity * 1.35f * std::max(event->strength, 0.35f) *
                                 sampleMonotoneCurve(pulseStrengthCurve, input.sceneMotion),
                             1.4f);
    emitPulse(style, p, impact ? 0.0f : 1.0f);
    if (impact)
        rhythm.x = std::max(rhythm.x, p);
    else
        rhythm.y = std::max(rhythm.y, 0.75f * p);
    // Spaces this style's signatures at least 2.4 s apart on the capped clock; the pulse and
    // rhythm above have already happened.
    if (style == mercuryPetals && time - lastGardenEmission < 2.4f) return;
    if (!signatures.empty()) {
        const size_t slot = size_t(signatureCursor) % signatures.size();
        signatures[slot] = {0.0f, p, impact ? 1.0f : 2.0f, eventToken(event->sequence)};
        signatureCursor = int((slot + 1) % signatures.size());
    }
    if (style == mercuryPetals) lastGardenEmission = time;
}

void ProceduralMotionState::emitPulse(int style, float strength, float kind)
{
    // An empty ring would make the remainder below divide by zero.
    if (pulses.empty()) return;
    // Brings a restored cursor that is negative or beyond the ring back into range.
    const int c = int(size_t(std::max(cursor, 0)) % pulses.size());
    const float angle = float(c) * goldenAngle + seed * 6.28f;
    const float s = std::clamp(strength, 0.0f, 1.2f);

    ProceduralPulse& pulse = pulses[size_t(c)];
    pulse.timing = {0.0f, s, kind, angle};
    pulse.origin = {0.48f * exactCos(angle), 0.34f * exactSin(angle), 0.0f, 0.0f};
    switch (style) {
    case 0: case 2: case 8: case 16: case 19: case 20:
        // Waterside worlds: pulses start along the shore, one row further out each.
        if (style == 2 || style == 19) pulse.origin.x *= 0.75f;
        // Slot 0 starts at 0.4 and slot 7 at 2.85, in steps of 0.35.
        pulse.origin.y = float(7 * c + 8) / 20.0f;
        if (style == phosphorDelta) {
            const float o = float(7 * c + 8);
            // Three lanes, -1, 0 and 1, that spread apart with distance. Slot 1 gives o = 15 and m
            // = 0, so x is 2.5 * sin(0.9) / 20, about 0.098.
            const float m = float(c % 3 - 1);
            pulse.origin.x = ((0.1f * o + 2.0f) * m + 2.5f * exactSin(0.06f * o + m)) / 20.0f;
        }
        break;
    case pearlResonance: {
        // Nine contact points on a circle of radius 0.21 are used in turn. They have their own
        // cursor because the pulse ring has a different length.
        const int k = contactCursor;
        contactCursor = (k + 1) % 9;
        const float a = 2.0f * 3.1415926f * float(k) / 9.0f;
        pulse.origin = {4.2f * exactCos(a) / 20.0f, 4.2f * exactSin(a) / 20.0f, 0.0f, 0.0f};
        break;
    }
    default: break;
    }

    // Kinds 0 and 2 kick with full force, the others with about a third.
    const float g = kind == 0.0f || kind == 2.0f ? 1.0f : 0.32f;
    resonanceVelocity.x += 2.2f * s * g;
    resonanceVelocity.y += 1.8f * s * g;
    resonanceVelocity.z += 1.4f * s * g;
    resonanceVelocity.w += 1.0f * s * g;
    cursor = int(size_t(c + 1) % pulses.size());
}

void ProceduralMotionState::recordSignature()
{
    if (signatures.empty()) return;
    // Shares the cursor with step, so cues and events fill one ring in order of arrival and
    // replace the oldest slot.
    const size_t slot = size_t(std::max(signatureCursor, 0)) % signatures.size();
    signatures[slot] = {0.0f, signature.strength, signature.kind, signatureToken};
    signatureCursor = int((slot + 1) % signatures.size());
}

} // namespace velorama
