// One high-fidelity frame: the music becomes the world's retained musical
// state (signature cue, drives, journey, musical event, travel, forces), one
// uniform block carries it to every pass, the water field advances, then the
// passes run in their fixed order.

#include "visuals/worlds/high_fidelity/HighFidelityVisualBackend.h"

#include "model/catalog/MusicalJourneyChapter.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "model/performance/MonotoneCurve.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/FlowFieldEngine.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/ReducedSceneSize.h"
#include "visuals/framework/VisualAudioUniforms.h"
#include "visuals/framework/VisualGPUUploadPool.h"
#include "visuals/worlds/high_fidelity/HighFidelityTextures.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace velorama {

namespace {

// world_ is compared with these numbers throughout, and makeUniforms also sends the number to the
// shaders as time.w, so renumbering a world changes what the GPU side receives as well as the
// branches here.
constexpr int auroraLoom = 0, worldheart = 1, obsidianDunes = 2, eclipseReservoir = 3, mirrorMonsoon = 4,
              basaltPilgrimage = 5, umbraMembrane = 6;
// Longest step in seconds that the drives, the event age and the travel may take: a stall of 200
// ms moves them by 50 ms. The signature cue and the journey take the frame's real step instead.
constexpr float maximumStep = 0.05f;
// Rows of the fabric worlds' grid of the volume's light along the view, over
// the view's fixed 50 degree height (fewer on a smaller picture: a texel a
// pixel), with square texels across: at 1280 x 720 a texel every 8 pixels,
// where a volume texel spans 16 or more pixels at the distances the sky
// samples and the light is trilinear within it, so a filtered read of the
// grid gives the pixel's samples within a little at any picture size (a grid
// of 180 rows drew the same pictures within 5 of 255 at the most and cost
// the fabric worlds about 2 ms more a frame on a software rasteriser).
constexpr uint32_t viewLightRows = 90;

// Reads one named control. A name that is absent or holds a NaN or infinity gives the fallback,
// and no range is applied, so a caller that needs one clamps the result itself.
float parameter(const VisualFrameInput& input, const char* name, float fallback)
{
    const auto it = input.parameters.find(name);
    if (it == input.parameters.end() || !std::isfinite(it->second)) return fallback;
    return float(it->second);
}

// Turns sceneMotion into a multiplier between 0.35 and 3.0 on a monotone curve. Both time.y in the
// uniform block and the travel in encode are scaled by it, so shaders and camera speed up
// together.
float travelSpeed(const VisualFrameInput& input)
{
    return sampleMonotoneCurve({0.35f, 1.0f, 2.0f, 2.5f, 3.0f}, input.sceneMotion);
}

// A surge of 0 or less gives 1, 0.5 gives 3, and 1 or more gives 5.
float surgeOf(const VisualFrameInput& input)
{
    return input.motionSurge <= 0.0f ? 1.0f : 1.0f + 4.0f * std::min(input.motionSurge, 1.0f);
}

// Keeps the seed's low 24 bits, which a float holds exactly, so the result is an exact fraction
// from 0 up to but not including 1. A seed of 2^23 gives 0.5, and seeds that differ only in higher
// bits give the same fraction.
float seedFraction(uint64_t seed) { return float(seed % (1ull << 24)) / float(1ull << 24); }

using highFidelityTextures::makeImage;

} // namespace

// The four lanes mean something different in each world: the second is snowMass in one and
// rainDensity in another. Their order is therefore a contract with whatever reads u.material.
// Fallbacks belong to the world too: fabricTension starts at 0.62 in one fabric world and 0.72 in
// the other.
Float4 HighFidelityVisualBackend::materialParameters(const VisualFrameInput& input) const
{
    const auto p = [&](const char* name, float fallback) { return parameter(input, name, fallback); };
    switch (world_) {
    case auroraLoom:
        return {p("fabricTension", 0.62f), p("foldComplexity", 0.7f), p("auroraDepth", 0.72f), p("pressureResponse", 0.68f)};
    case worldheart: return {p("waterMass", 0.66f), p("snowMass", 0.54f), p("magmaHeat", 0.62f), p("atmosphere", 0.74f)};
    case obsidianDunes:
        return {p("duneMass", 0.74f), p("grainDensity", 0.68f), p("windStrength", 0.52f), p("glassSheen", 0.82f)};
    case eclipseReservoir:
        return {p("tidalMass", 0.7f), p("eclipseScale", 0.76f), p("celestialDrift", 0.42f), p("corona", 0.82f)};
    case mirrorMonsoon:
        return {p("waterDepth", 0.64f), p("rainDensity", 0.76f), p("frontSpeed", 0.48f), p("cloudMass", 0.74f)};
    case basaltPilgrimage:
        return {p("monumentScale", 0.72f), p("waterMass", 0.6f), p("wakeStrength", 0.66f), p("fogDepth", 0.72f)};
    default:
        return {p("fabricTension", 0.72f), p("membraneDepth", 0.7f), p("waveStorage", 0.68f), p("pressureResponse", 0.76f)};
    }
}

// Mixes controls with retained state, so it has to run after encode has advanced the drives, the
// journey and the travel. Once a frame is drawn encode keeps the result, and the next block
// carries it as previousDynamics, so a lane that changes place here changes place there too.
Float4 HighFidelityVisualBackend::worldDynamics(const VisualFrameInput& input) const
{
    const auto p = [&](const char* name, float fallback) { return parameter(input, name, fallback); };
    switch (world_) {
    case auroraLoom: return {p("fiberDensity", 0.74f), p("translucency", 0.72f), 0.0f, 0.0f};
    case worldheart: return {cameraProgress_, drives_.sustained, drives_.echo, globeRotation_};
    case obsidianDunes: return {p("avalanche", 0.7f), p("dustVolume", 0.58f), cameraProgress_ * 1.15f, drives_.echo};
    case eclipseReservoir:
        return {p("boreResponse", 0.68f), p("surfaceMirror", 0.8f), journeyState_.progress, input.performanceArcProgress};
    case mirrorMonsoon: return {p("dropImpulse", 0.72f), p("mist", 0.62f), journeyState_.progress, drives_.sustained};
    case basaltPilgrimage: return {p("mineralSheen", 0.68f), p("journeySpeed", 0.46f), cameraProgress_, drives_.sustained};
    default: return {p("oilIridescence", 0.66f), p("voidLight", 0.74f), drives_.sustained, drives_.echo};
    }
}

// Reads both sides of the frame boundary: drives, journey, event and travel must already be
// advanced, while the previous pose, controls and progress must still be those of the last drawn
// frame. Encode therefore calls it between those two updates.
HighFidelityUniforms HighFidelityVisualBackend::makeUniforms(const VisualFrameInput& input,
                                                             const HighFidelityForceBus& actuators, uint32_t width,
                                                             uint32_t height, Float4 bands, Float4 pulses,
                                                             Float4 forceSummary, float level, float time, float h,
                                                             const HighFidelityCameraPose& camera) const
{
    const float aspect = float(width) / float(std::max<uint32_t>(height, 1));
    // The volume steps are scaled by the atmosphere detail and cut to a whole number, and the view
    // lane below keeps at least 8. A budget of 48 at a scale of 0.1 gives 4.8, then 4, and is sent
    // as 8.
    const float steps = std::floor(float(budget_.volumeSteps) * renderDetailScale(input.rendering.atmosphere));
    // Takes the larger of the retained impact and this frame's pulse, so a hit counts on the frame
    // it lands as well as while it fades. The three weights end up in glowResolve y, z and w.
    auto weights = highFidelityResolveWeights(quality() != VisualQualityTier::economy, forceSummary.x,
                                              std::max(drives_.impact, pulses.x));
    // Without the scene geometry feature Worldheart loses the first weight, while the other worlds
    // keep theirs.
    if (world_ == worldheart && !features_.contains(HighFidelityRenderingFeatures::sceneGeometry())) weights[0] = 0.0f;
    const auto& chapters = musicalJourneyChapters(systemID());

    HighFidelityUniforms u;
    // The step is capped after speed and surge have multiplied it: 0.016 s at speed 2 and surge 3
    // would be 0.096 and is sent as 0.05. encodeWaterSurface adds up this lane, so the retained
    // surface speeds up with the travel.
    u.time = {time, std::min(h * travelSpeed(input) * surgeOf(input), maximumStep), level, float(world_)};
    u.bands = bands;
    u.pulses = pulses;
    u.drives = {drives_.build, drives_.impact, drives_.release, input.performanceArcProgress};
    // The last lane is 0 from the moment the scene textures are rebuilt until a frame has been
    // drawn into them, which tells the shaders that the history holds no earlier picture.
    u.view = {aspect, 1.0f / std::max(aspect, 0.001f), std::max(steps, 8.0f), historyValid_ ? 1.0f : 0.0f};
    u.cameraPosition = {camera.position.x, camera.position.y, camera.position.z, camera.roll};
    u.cameraTarget = {camera.target.x, camera.target.y, camera.target.z, seedFraction(seed_)};
    u.previousCameraPosition = {previousCamera_.position.x, previousCamera_.position.y, previousCamera_.position.z,
                                previousCamera_.roll};
    // The free w of the previous pose carries the common "scale", which the
    // block has no lane of its own for.
    u.previousCameraTarget = {previousCamera_.target.x, previousCamera_.target.y, previousCamera_.target.z,
                              std::clamp(parameter(input, "scale", 0.5f), 0.0f, 1.0f)};
    u.material = materialParameters(input);
    u.glowResolve = {parameter(input, "glow", 0.66f), weights[0], weights[1], weights[2]};
    u.dynamics = worldDynamics(input);
    u.journey = {journeyState_.progress, float(journeyState_.epoch), drives_.sustained, drives_.echo};
    // The free z carries the share of the particles drawn, so fewer drawn
    // particles can carry the light of the ones left out.
    u.eventTiming = {musicalEvent_.timing.x, musicalEvent_.timing.y, particleDrawFraction_, 0.0f};
    u.eventOrigin = {musicalEvent_.origin.x, musicalEvent_.origin.y, 0.0f, 0.0f};
    u.signatureCue = {signatureCue_.age, signatureCue_.strength, signatureCue_.kind, signatureCue_.tension};
    u.chapter = {float(journeyState_.chapterIndex), journeyState_.chapterProgress, float(chapters.size()),
                 journeyState_.usesMusicalClock ? 1.0f : 0.0f};
    // Frames that only simulate don't update this, so it still describes the last picture drawn,
    // the one the history holds.
    u.previousDynamics = previousSceneControls_;
    // The scene's pixels: what the cavern's texture level is worked out from.
    const auto scene = sceneSizeFor(width, height);
    // The third lane says whether scene geometry is in use, and the fourth is the journey progress
    // of the last drawn frame.
    u.target = {float(scene[0]), float(scene[1]), sceneGeometry_ ? 1.0f : 0.0f, previousJourneyProgress_};
    const auto& B = budget_;
    // The third lane is the point count, columns times rows, the same number of threads the cloth
    // passes dispatch.
    u.clothGrid = {uint32_t(B.clothColumns), uint32_t(B.clothRows), uint32_t(B.clothColumns * B.clothRows),
                   uint32_t(B.clothIterations)};
    u.spatialGrid = {uint32_t(B.spatialGrid[0]), uint32_t(B.spatialGrid[1]), uint32_t(B.spatialGrid[2]),
                     uint32_t(B.neighborVisitBudget)};
    // The third lane is the cell count. The fourth has nothing to do with the surface: it carries
    // the full particle budget, not the reduced share that is drawn.
    u.surfaceGrid = {uint32_t(B.surfaceSize[0]), uint32_t(B.surfaceSize[1]),
                     uint32_t(B.surfaceSize[0]) * uint32_t(B.surfaceSize[1]), uint32_t(B.particleCount)};
    // The fourth lane is the number of forces, capped at the bus's capacity so that it can't point
    // past the records the buffer holds.
    u.volumeGrid = {uint32_t(B.volumeSize[0]), uint32_t(B.volumeSize[1]), uint32_t(B.volumeSize[2]),
                    uint32_t(std::min(actuators.count, HighFidelityForceBus::capacity))};
    return u;
}

// Packs the state encode has just advanced into the lanes the projected water field reads by
// index. Several drives appear in more than one lane, so a change to how one is computed has to
// reach each of its copies.
FlowFieldUniforms HighFidelityVisualBackend::makeWaterFieldUniforms(const VisualFrameInput& input, Float4 bands,
                                                                    Float4 pulses, float level, float time, float h,
                                                                    uint32_t width, uint32_t height) const
{
    const float aspect = float(width) / float(std::max<uint32_t>(height, 1));
    const float s = seedFraction(seed_);
    const bool liveMicrophone = input.audio.inputProfile == AudioInputAnalysisProfile::microphone &&
                                input.audio.activity != AudioActivityState::silent;
    // A live microphone that isn't silent gets its band and rhythm drives at full size however low
    // the level. Other input fades in with the level: 0.2 gives 0.6 here and 0.8 for v, and they
    // reach 1 at a level of one third and one quarter.
    const float u = liveMicrophone ? 1.0f : std::min(3.0f * level, 1.0f);
    const float v = std::min(4.0f * level, 1.0f);
    const auto& tuning = VisualSystemCatalog::dynamicsTuning(systemID());
    const auto& dynamics = input.musicalDynamics;
    const auto scaled = [](Float4 lane, float by) { return Float4{lane.x * by, lane.y * by, lane.z * by, lane.w * by}; };
    const auto& D = drives_;
    const float p = journeyState_.progress;
    // The profile and the meaning of lanes 24 and 25 follow the same three-way choice, in which
    // the last branch takes every remaining world. A new water world needs a branch in both
    // places.
    const float profileNumber = world_ == eclipseReservoir ? 50.0f : world_ == mirrorMonsoon ? 51.0f : 52.0f;
    const auto& clock = input.clock;

    FlowFieldUniforms b;
    auto& L = b.lanes;
    L[0] = {1, 1, 1, 1};
    // Only the basalt world hands its musical event on. The others send an age of -1, the same
    // mark musicalEvent_ uses for no event.
    L[1] = world_ == basaltPilgrimage ? musicalEvent_.origin : Float4{};
    L[2] = world_ == basaltPilgrimage ? musicalEvent_.timing : Float4{-1, 0, 0, 0};
    L[3] = {-1, 0, 0, 0};
    L[4] = {time, h, aspect, profileNumber};
    L[5] = bands;
    L[6] = {input.intensity, D.sustained, D.echo, 1};
    L[7] = {D.impact, D.build, D.release, p};
    L[8] = {1, cameraProgress_, p, D.sustained};
    L[9] = pulses;
    L[10] = {level, D.sustained, normalizedIndex(input.performanceArc), input.performanceArcProgress};
    // A clock without a phrase phase sends 0, which looks the same as the start of a phrase.
    L[11] = {float(clock.beatPhase), float(clock.barPhase), float(clock.phrasePhase.value_or(0.0)), clock.confidence};
    L[12] = {cameraProgress_, p, 0, 1};
    L[13] = {time, cameraProgress_, p, s};
    L[14] = {D.sustained, D.echo, D.build, D.release};
    L[15] = {pulses.x, pulses.y, D.impact, D.echo};
    L[16] = {D.build, D.release, level, 1};
    L[17] = {0, 0, s, 0};
    // Two slow waves with periods of about 483 and 698 seconds, shifted by the seed, so the pair
    // drifts without soon repeating and differs between seeds.
    L[18] = {std::sin(0.013f * time + 6.28f * s), std::cos(0.009f * time - 4.17f * s), D.sustained, D.echo};
    L[19] = scaled(Float4(tuning.tunedBandDrive(dynamics.bandDrive)), u);
    L[20] = scaled(Float4(tuning.tunedRhythmDrive(dynamics.rhythmDrive)), u);
    L[21] = scaled(Float4(tuning.tunedArcDrive(dynamics.arcDrive)), v);
    // The structure drive fades with the level like the arc drive, but takes no tuning from the
    // catalog.
    L[22] = scaled(Float4(dynamics.structureDrive), v);
    L[23] = Float4(dynamics.timing);
    const auto q = [&](const char* name, float fallback) { return parameter(input, name, fallback); };
    if (world_ == eclipseReservoir) {
        L[24] = {q("tidalMass", 0.7f), 0.58f, q("boreResponse", 0.68f), q("surfaceMirror", 0.8f)};
        L[25] = {q("celestialDrift", 0.42f), float(journeyState_.chapterIndex), journeyState_.chapterProgress, D.echo};
    } else if (world_ == mirrorMonsoon) {
        L[24] = {q("waterDepth", 0.64f), q("rainDensity", 0.76f), q("frontSpeed", 0.48f), q("dropImpulse", 0.72f)};
        L[25] = {p, float(journeyState_.epoch), D.sustained, D.echo};
    } else {
        L[24] = {q("waterMass", 0.6f), q("wakeStrength", 0.66f), q("journeySpeed", 0.46f), q("mineralSheen", 0.68f)};
        L[25] = {cameraProgress_, p, D.sustained, D.echo};
    }
    L[26] = {};
    L[27] = {aspect, 1.0f / std::max(aspect, 0.001f), 0, 0};
    return b;
}

// Both the texture allocation and the uniform block ask here, which keeps the size told to the
// shaders equal to that of the scene textures.
std::array<uint32_t, 2> HighFidelityVisualBackend::sceneSizeFor(uint32_t width, uint32_t height) const
{
    if (quality() != VisualQualityTier::economy) return {width, height};
    return reducedSceneSize(width, height);
}

// Rebuilds everything that depends on the target's size, and returns early while that size stays
// the same, so the history survives from frame to frame.
void HighFidelityVisualBackend::prepareFrameTextures(const gpu::Texture& target)
{
    const std::array<uint32_t, 2> targetSize{target.width(), target.height()};
    if (sceneTexture_ && historyTexture_ && preparedTarget_ == targetSize) return;
    const uint32_t w = target.width(), h = target.height();
    const auto [sceneWidth, sceneHeight] = sceneSizeFor(w, h);
    const uint32_t renderable = gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget;
    sceneTexture_ =
        makeImage(device(), gpu::PixelFormat::rgba16Float, sceneWidth, sceneHeight, "HF cinematic scene A", renderable);
    historyTexture_ =
        makeImage(device(), gpu::PixelFormat::rgba16Float, sceneWidth, sceneHeight, "HF cinematic scene B", renderable);
    // Exists only while the scene is smaller than the target. encodeTemporalResolve takes its
    // presence as the sign that the frame may be resolved small and upsampled.
    resolvedTexture_.reset();
    pictureHandedOver_ = false;
    if (sceneWidth != w || sceneHeight != h)
        resolvedTexture_ = makeImage(device(), gpu::PixelFormat::rgba16Float, sceneWidth, sceneHeight,
                                     "HF resolved reduced scene", renderable);
    if (!sceneTexture_ || !historyTexture_ || (!resolvedTexture_ && (sceneWidth != w || sceneHeight != h)))
        throw GeneratedVisualBackendError::resourceAllocation("resizable high-fidelity scene history");
    // The fabric worlds' sky reads the volume's light along the view from a grid.
    volumeViewLightTexture_.reset();
    if (manifest_.capabilities.count(HighFidelityCapability::xpbdFabric)) {
        const uint32_t rows = std::min(h, viewLightRows);
        // At 1280 x 720 this gives 90 rows and 1280 * 90 / 720 = 160 columns. A target 60 pixels
        // high gets 60 rows and one column a pixel.
        const auto columns = uint32_t(std::ceil(double(w) * double(rows) / double(std::max(h, 1u))));
        volumeViewLightTexture_ = makeImage(device(), gpu::PixelFormat::rgba16Float, std::max(columns, 1u),
                                            std::max(rows, 1u), "HF volume light along the view");
        if (!volumeViewLightTexture_)
            throw GeneratedVisualBackendError::resourceAllocation("high-fidelity volume light");
    }
    geometryTexture_.reset();
    exportedGeometry_.reset();
    if (sceneGeometry_) {
        // One frame's geometry is all the resolve reads: the previous depth
        // travels in the history's alpha.
        geometryTexture_ =
            makeImage(device(), gpu::PixelFormat::rgba16Float, sceneWidth, sceneHeight, "HF scene geometry", renderable);
        // The resolve draws the exported geometry as three more targets, at
        // the size it resolves at: the output resamples it to its own, and
        // at the economy nothing finer than the reduced scene is known.
        const uint32_t sw = sceneWidth, sh = sceneHeight;
        VisualTemporalGeometry exported{
            makeImage(device(), gpu::PixelFormat::r32Float, sw, sh, "HF exported scene depth", renderable),
            makeImage(device(), gpu::PixelFormat::rg16Float, sw, sh, "HF exported scene motion", renderable),
            makeImage(device(), gpu::PixelFormat::r8Unorm, sw, sh, "HF exported reactive mask", renderable)};
        if (!geometryTexture_ || !exported.depth || !exported.motion || !exported.reactive)
            throw GeneratedVisualBackendError::resourceAllocation("scene geometry");
        // Stored only when all three textures exist, so the resolve can treat the set as either
        // whole or absent.
        exportedGeometry_ = std::move(exported);
    }
    // Recorded after the allocations have succeeded, so a resize that throws part way is tried
    // again on the next call with that size.
    preparedTarget_ = targetSize;
    // The new textures hold no earlier picture, so the next frame must not blend with them.
    historyValid_ = false;
}

// Age, cooldown and tension move on every call. After that, an event not seen before may restart
// the cue, if it passes the checks below.
void HighFidelityVisualBackend::advanceSignatureCue(const VisualFrameInput& input, float dt, float level)
{
    auto& cue = signatureCue_;
    // A negative age means no cue is running and is left alone. A running one stops counting at 30
    // seconds.
    if (cue.age >= 0.0f) cue.age = std::min(cue.age + dt, 30.0f);
    cue.cooldown = std::max(cue.cooldown - dt, 0.0f);
    // Sustained music builds tension; quiet lets it go, faster when near silent.
    const float k = level <= 0.0f ? 0.0f : std::min(level, 1.0f);
    const float r = level < 0.04f ? 0.1f : 0.025f;
    // At full level tension gains 0.15 - 0.025 = 0.125 a second and fills in 8 seconds. Near
    // silence it loses up to 0.1 a second. The balance point is a level of about 0.17, below which
    // it falls.
    cue.tension = std::clamp(cue.tension + dt * (k * 0.15f - r), 0.0f, 1.0f);

    const auto& audio = input.audio;
    // Comes before the sequence comparison, so the event is judged against the state the new
    // stream starts with.
    if (audio.streamDiscontinuitySequence != cue.streamSequence) cue.startStream(audio.streamDiscontinuitySequence);
    if (!audio.rhythmEvent || (cue.lastSequence && *cue.lastSequence == audio.rhythmEvent->sequence)) return;
    const AudioRhythmEvent& event = *audio.rhythmEvent;
    // The event is marked as seen before the checks below, so one that arrives stale or during the
    // cooldown is dropped for good and doesn't fire late.
    cue.lastSequence = event.sequence;
    const double now = clock().now();
    const double age = now - event.captureHostTime;
    // Accepts events up to 200 ms old or 20 ms ahead of the clock: one captured at 10.00 passes at
    // 10.15 but not at 10.25. When either time is zero or negative no age can be worked out, and
    // the event counts as fresh.
    const bool fresh = event.captureHostTime <= 0.0 || now <= 0.0 || (age >= -0.02 && age <= 0.2);
    if (dt > 0.0f && cue.cooldown <= 0.0f && event.strength > 0.0f && fresh) {
        cue.age = 0.0f;
        cue.strength = std::min(event.strength, 1.5f);
        cue.kind = event.kind == AudioRhythmEventKind::lowFrequencyImpact ? 1.0f : 2.0f;
        // Keeps cues at least 1.35 seconds apart. With strength capped at 1.5, one cue adds at
        // most 0.18 to the tension.
        cue.cooldown = 1.35f;
        cue.tension = std::min(cue.tension + 0.12f * cue.strength, 1.0f);
    }
}

void HighFidelityVisualBackend::writeActuators(const HighFidelityForceBus& actuators, gpu::CommandBuffer& commandBuffer)
{
    if (!runtimeUploads_) runtimeUploads_ = std::make_unique<VisualGPUUploadPool>(device());
    // A pooled buffer per frame, so a frame still on the GPU keeps its forces.
    std::shared_ptr<gpu::Buffer> bus;
    // A logic_error from the pool leaves the pointer empty and is reported below as a failed
    // allocation. Other exceptions pass through unchanged.
    try {
        bus = runtimeUploads_->upload(actuators.bytes(), HighFidelityForceBus::byteCount, commandBuffer);
    } catch (const std::logic_error&) {
    }
    if (!bus) throw GeneratedVisualBackendError::resourceAllocation("high-fidelity music forces");
    actuatorBuffer_ = std::move(bus);
}

// Retained state moves first, makeUniforms then freezes it into one block, and the GPU passes read
// that block. Building the block any earlier would send the passes last frame's music and travel.
void HighFidelityVisualBackend::encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                                       gpu::CommandBuffer& commandBuffer, double time, double deltaTime)
{
    // 1–2.
    particleDrawFraction_ = renderDetailScale(input.rendering.particles) * (world_ == basaltPilgrimage ? 0.3f : 1.0f);
    if (!target) throw GeneratedVisualBackendError::resourceAllocation("high-fidelity frame textures");
    prepareFrameTextures(*target);
    if (!sceneTexture_ || !historyTexture_)
        throw GeneratedVisualBackendError::resourceAllocation("high-fidelity frame textures");

    // 3–4.
    const auto& dynamics = input.musicalDynamics;
    const VisualAudioUniforms audio = makeVisualAudioUniforms(
        input.audio, input.parameters, VisualSystemCatalog::dynamicsTuning(systemID()), Float4(dynamics.bandDrive),
        Float4(dynamics.rhythmDrive), input.sceneMotion, clock());
    const Float4 bands = audio.bands, pulses = audio.rhythm;
    const float level = audio.activity.x;
    const float frameTime = std::isfinite(time) ? float(time) : 0.0f;
    // A negative or non-finite delta counts as zero, which leaves the drives and the travel where
    // they are.
    const float dt = std::isfinite(deltaTime) ? float(std::max(deltaTime, 0.0)) : 0.0f;
    const float h = std::min(dt, maximumStep);

    // 5–6.
    advanceSignatureCue(input, dt, level);
    // Exponential decay over elapsed time gives the same fade at any frame rate. Impact is down to
    // about 37 percent after 0.72 seconds, while build and release take 2.8 and 3.8 seconds to
    // fall as far.
    drives_.build *= std::exp(-h / 2.8f);
    drives_.impact *= std::exp(-h / 0.72f);
    drives_.release *= std::exp(-h / 3.8f);
    // The four weights add up to 1, so level and bands all at 1 give a target of 1. The level
    // outweighs any single band.
    const float sustainedTarget = std::clamp(0.4f * level + 0.28f * std::min(bands.x, 1.2f) +
                                                 0.18f * std::min(bands.y, 1.2f) + 0.14f * std::min(bands.z, 1.2f),
                                             0.0f, 1.2f);
    // Rises fast and falls slowly: a full 0.05 s step closes about 8 percent of the gap on the way
    // up but only about 1 percent on the way down.
    const float tau = sustainedTarget > drives_.sustained ? 0.58f : 4.6f;
    drives_.sustained += (sustainedTarget - drives_.sustained) * (1.0f - std::exp(-h / tau));
    const float peak = std::max(pulses.x, pulses.y);
    // Jumps to a new peak at once and then fades over 1.85 seconds. Taking the maximum keeps a
    // weaker hit from cutting a stronger echo short.
    drives_.echo = std::max(drives_.echo * std::exp(-h / 1.85f), std::min(std::max(peak, drives_.impact), 1.2f));

    // 7. The journey takes the frame's own step, unclamped.
    journeyState_ = HighFidelityJourneyState::advanced(journeyState_, musicalJourneyChapters(systemID()), input.clock,
                                                       input.audio.activity, std::nullopt,
                                                       std::isfinite(deltaTime) ? double(float(deltaTime)) : 0.0);
    const float progress = journeyState_.progress;

    // 8. The musical event: the journey's middle, or a peak rising through 0.65.
    if (h > 0.0f) {
        // Uses the travel from before this frame's advance. Both coordinates stay between 0 and 1:
        // at travel 0 the origin is (0.5, 1.0).
        const float c = cameraProgress_;
        const Float4 candidate{0.5f + 0.5f * std::sin(1.73f * c), 0.5f + 0.5f * std::cos(2.13f * c), 0.0f, 0.0f};
        auto& event = musicalEvent_;
        if (event.timing.x >= 0.0f) event.timing.x += h;
        // Fires once as progress passes one half, with a strength of at least 0.85 even in quiet
        // music, and takes precedence over a peak in the same frame.
        if (event.previousProgress < 0.5f && progress >= 0.5f) {
            event.origin = candidate;
            event.timing = {0.0f, std::min(std::max(peak, 0.85f), 1.0f), 0.0f, 0.0f};
        } else if (peak > 0.65f && event.previousImpact <= 0.65f &&
                   (event.timing.x < 0.0f || event.timing.x > 0.35f)) {
            // The peak has to climb past 0.65 since the last step, and a running event must be
            // older than 0.35 seconds. A peak held at 0.8 therefore fires once, and a quick second
            // hit doesn't restart the event.
            event.origin = candidate;
            event.timing = {0.0f, std::clamp(peak, 0.0f, 1.0f), 0.0f, 0.0f};
        }
        // Remembered only on steps with a length, so a crossing that happens during a paused frame
        // is still noticed on the next moving one.
        event.previousProgress = progress;
        event.previousImpact = peak;
    }

    // 9. Travel.
    const float pace = h * travelSpeed(input) * surgeOf(input);
    const float worldFactor = world_ == obsidianDunes ? 3.2f : world_ == basaltPilgrimage ? 1.85f : 1.0f;
    // The globe's turn ignores journeySpeed and the world factor. At a pace of one it gains 0.035
    // a second with no sustained drive and 0.055 with that drive at 1.
    globeRotation_ += pace * (0.035f + 0.02f * drives_.sustained);
    // With journeySpeed at 0.52 and motionDrive at 1 this is about 0.128 per unit of pace, or
    // about 0.41 in the dunes after their factor of 3.2.
    cameraProgress_ += pace * (0.055f + 0.14f * parameter(input, "journeySpeed", 0.52f)) * journeyState_.motionDrive *
                       worldFactor;

    // 10–11. Forces.
    LocalizedMusicalForces forces = localizedMusicalForceActuators(input, bands, pulses, level, frameTime);
    if (features_.contains(HighFidelityRenderingFeatures::musicalForceMemory()))
        forceMemory_.update(pulses, level, drives_.build, drives_.impact, drives_.release, h, forces.bus);
    // Has to follow the force memory, which works on the same bus, and come before the first pass,
    // since the passes bind the buffer stored here.
    writeActuators(forces.bus, commandBuffer);

    // 12. Camera.
    HighFidelityCameraPose camera{{0.0f, 0.0f, 3.0f}, {0.0f, 0.0f, 0.0f}, 0.0f};
    // The two fabric worlds keep the fixed pose above, three units back and looking at the origin.
    if (world_ == worldheart)
        camera = HighFidelityCameraPose::worldheartOrbit(cameraProgress_, parameter(input, "worldScale", 0.68f), progress);
    else if (world_ != auroraLoom && world_ != umbraMembrane)
        camera = HighFidelityCameraPose::driftingGlide(cameraProgress_, parameter(input, "journeySpeed", 0.52f),
                                                       world_ == basaltPilgrimage ? 0.34f : 0.26f);

    // 13–14.
    const HighFidelityUniforms uniforms = makeUniforms(input, forces.bus, target->width(), target->height(), bands,
                                                       pulses, forces.summary, level, frameTime, h, camera);
    lastUniforms_ = uniforms;
    std::shared_ptr<gpu::Texture> flow = neutralProjectedWater_;
    // The projected field steps by plain h, without the speed and surge that time.y carries.
    // Worlds without a field keep the neutral texture.
    if (projectedWaterField_) {
        const FlowFieldUniforms block = makeWaterFieldUniforms(input, bands, pulses, level, frameTime, h, target->width(), target->height());
        flow = projectedWaterField_->advance(block, commandBuffer);
    }

    // 15–17. The simulations advance on every frame, drawn or not.
    if (needsInitialization_) {
        // Runs before the first simulation, which reads what it writes. The flag is cleared only
        // after the passes are encoded, so an exception leaves the work to the next frame.
        encodeInitialization(uniforms, commandBuffer);
        needsInitialization_ = false;
    }
    encodeSimulation(uniforms, commandBuffer);
    encodeWaterSurface(uniforms, commandBuffer);

    // 18–19. A world's musical source layer encodes here, before the scene
    // that binds its texture: time, the band lane, the travel distance
    // (lane 11 z × (3.4 × lane 11 y + 8.8) × 0.27376), the journey progress,
    // the geometry detail's scale and the musical event.
    if (input.simulationOnly) return;
    if (sourceLayer_) {
        const Float4& dynamics = uniforms.dynamics;
        // Uses lanes y and z of worldDynamics. In the dunes, dustVolume at 0.58 makes the factor
        // (3.4 * 0.58 + 8.8) * 0.27376, about 2.95 for each unit of lane z.
        const float travel = dynamics.z * (3.4f * dynamics.y + 8.8f) * 0.27376f;
        // At the scene's size: the scene lays it over pixel for pixel.
        sourceLayer_->encode(commandBuffer, *sceneTexture_, uniforms.time.x, Float3{uniforms.bands.x, uniforms.bands.y, uniforms.bands.z},
                             travel, progress, renderDetailScale(input.rendering.geometry), uniforms.eventTiming);
    }
    encodeScene(input, uniforms, flow, commandBuffer);
    encodeTemporalResolve(uniforms, target, commandBuffer);

    // 20.
    previousCamera_ = camera;
    // Taken from the block and not worked out anew, so the next frame compares against exactly
    // what this picture was drawn with.
    previousSceneControls_ = uniforms.dynamics;
    previousJourneyProgress_ = progress;
    // Set only after the resolve has turned this frame's scene into the history. A frame that only
    // simulates returns earlier and leaves the flag, the pose and the controls as they were.
    historyValid_ = true;
}

} // namespace velorama
