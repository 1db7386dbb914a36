/*
 * Fills the lanes that several worlds' uniform blocks have in common, from the frame input, the
 * audio uniforms, the motion state and the cue drives. It writes in place and leaves the other
 * lanes alone, so a backend can set its own before or after this call. The musical drives are
 * scaled down by one of two audio-dependent factors, so they fade with the sound.
 */
#include "visuals/worlds/WorldBlockLanes.h"

#include "model/catalog/VisualDynamicsTuning.h"
#include "model/performance/VisualFrameInput.h"
#include "visuals/framework/VisualAudioUniforms.h"
#include "visuals/framework/VisualFrameHelpers.h"
#include "visuals/framework/VisualMotionController.h"
#include "visuals/framework/VisualMotionLanes.h"
#include "visuals/worlds/VisualCueDrives.h"

#include <algorithm>

namespace velorama {

namespace {

Float4 gated(const MusicalDynamicsSnapshot::Lanes& lanes, float gate)
{
    return Float4{lanes.x * gate, lanes.y * gate, lanes.z * gate, lanes.w * gate};
}

} // namespace

void writeSharedWorldLanes(FlowFieldUniforms& block, const VisualFrameInput& input, const VisualAudioUniforms& audio,
                           const VisualMotionLanes& motion, const VisualMotionController& controller,
                           const VisualCueDrives& drives, const VisualDynamicsTuning& tuning)
{
    const auto& dynamics = input.musicalDynamics;
    const float activity = audio.activity.x;
    // Full presence is reached at an activity of 0.25; an activity of 0.1 gives 0.4.
    const float presence = std::min(1.0f, 4.0f * activity);
    const float gate = audioResponseGate(input.audio, activity).x;
    const auto& cue = controller.signatureCue();
    auto& L = block.lanes;

    L[0] = {renderDetailScale(input.rendering.simulation), renderDetailScale(input.rendering.particles),
            renderDetailScale(input.rendering.atmosphere), renderDetailScale(input.rendering.geometry)};
    L[1] = controller.aftermath().origin;
    L[2] = controller.aftermath().timing;
    L[3] = {cue.age, cue.strength, cue.kind, cue.tension};
    L[5] = audio.bands;
    // The w component is written back unchanged because it belongs to the calling backend.
    L[7] = {drives.drop, drives.build, drives.breakdown, L[7].w};
    L[9] = audio.rhythm;
    L[10] = {activity, drives.peak, normalizedIndex(input.performanceArc), input.performanceArcProgress};
    // A missing phrase phase becomes 0, which a shader cannot tell from the start of a phrase.
    L[11] = {static_cast<float>(input.clock.beatPhase), static_cast<float>(input.clock.barPhase),
             static_cast<float>(input.clock.phrasePhase.value_or(0.0)), input.clock.confidence};
    L[12] = motion.camera;
    L[13] = motion.phases;
    L[14] = motion.dynamics;
    L[15] = motion.impulses;
    L[16] = motion.semantic;
    L[17] = motion.history;
    L[18] = motion.livingWorld;
    // Band and rhythm drives follow the audio response gate, while the arc and structure drives
    // below follow presence.
    L[19] = gated(tuning.tunedBandDrive(dynamics.bandDrive), gate);
    L[20] = gated(tuning.tunedRhythmDrive(dynamics.rhythmDrive), gate);
    L[21] = gated(tuning.tunedArcDrive(dynamics.arcDrive), presence);
    L[22] = gated(dynamics.structureDrive, presence);
    // Timing is passed on without any gate.
    L[23] = Float4(dynamics.timing);
}

} // namespace velorama
