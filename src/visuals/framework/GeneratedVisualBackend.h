#pragma once

// The contract between the output engine and every world renderer.
//
// Call order, all on the main (render) thread:
//   1. construct, then reset(visualWorldSeed(world)) at once;
//   2. restore(snapshot) when a motion snapshot is kept for the world;
//   3. per display frame: trigger(cue) when a new arc cue arrived, then
//      encodeFixedStepFrame(...), then the per-frame reads
//      (exportedTemporalGeometry, sceneDepthTexture, requiresPresentationYFlip);
//   4. motionSnapshot when the backend is retired.
//
// Conformers implement resetState and encode; everything else has a default
// (nothing, false, or do nothing). encode is driven by encodeFixedStepFrame,
// one call per 1/60 s simulation step, and draws only through the command
// buffer it is given. Failures are thrown as GeneratedVisualBackendError.
//
// Each backend owns its simulation driver (accumulated time, the retained last
// frame and the rhythm events not yet handed out), so the driver ends with its
// backend. reset and restore drop it before the conformer's own state is
// touched, so the next frame starts with nothing owed and nothing retained.

#include "model/audio/PerformanceArcState.h"
#include "model/performance/VisualFrameInput.h"
#include "model/performance/VisualQualityTier.h"
#include "model/catalog/VisualSystemID.h"
#include "platform/Clock.h"
#include "visuals/framework/HighFidelityJourneyState.h"
#include "visuals/framework/VisualMotionSnapshot.h"
#include "visuals/framework/VisualTemporalGeometry.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace velorama {

namespace gpu {
class CommandBuffer;
class Device;
class Texture;
}

class VisualSimulationDriver;

class GeneratedVisualBackend {
public:
    virtual ~GeneratedVisualBackend();
    GeneratedVisualBackend(const GeneratedVisualBackend&) = delete;
    GeneratedVisualBackend& operator=(const GeneratedVisualBackend&) = delete;

    const VisualSystemID& systemID() const { return systemID_; }
    VisualQualityTier quality() const { return quality_; }
    gpu::Device& device() const { return device_; }
    // The system-uptime clock that rhythm events and audio captures are stamped on.
    const Clock& clock() const { return clock_; }

    // Read when the backend is retired; nothing means "start fresh next time".
    // A world with a motion controller starts from its makeSnapshot and fills
    // the slots it owns; its restoreState hands the snapshot to the
    // controller's restore, then takes back its own slots when present.
    virtual std::shared_ptr<const VisualMotionSnapshot> motionSnapshot() const { return nullptr; }
    virtual std::optional<HighFidelityJourneyState> journeyState() const { return std::nullopt; }
    // Read after every frame.
    virtual std::optional<VisualTemporalGeometry> exportedTemporalGeometry() const { return std::nullopt; }
    virtual std::shared_ptr<gpu::Texture> sceneDepthTexture() const { return nullptr; }
    virtual bool requiresPresentationYFlip() const { return false; }
    // True when the last drawn frame went into a picture of the backend's own
    // and left the target as it was (its owner reads that picture instead):
    // the simulation driver then neither keeps a copy of the target nor shows
    // one, as the picture itself stands until the next drawn step.
    virtual bool leftTargetAlone() const { return false; }
    // While leftTargetAlone: the picture the last drawn frame went into, which
    // stands until the next drawn step; it may be smaller than the target, and
    // its reader then brings it up with a filtered read. Nothing otherwise.
    virtual std::shared_ptr<gpu::Texture> ownPicture() const { return nullptr; }
    // An owner that reads ownPicture whenever the target was left alone says
    // so here; a backend that could spare a pass by keeping its frame in a
    // picture of its own does that only then, and otherwise draws every frame
    // into the target for an owner (an embedding one) that reads only that.
    void acceptOwnPicture() { acceptsOwnPicture_ = true; }
    bool acceptsOwnPicture() const { return acceptsOwnPicture_; }

    // Drops the simulation driver, then resets the world from `seed`.
    void reset(uint64_t seed);
    // At most once per new arc cue, before that frame is encoded.
    virtual void trigger(PerformanceArcState cue) { (void)cue; }
    // Drops the simulation driver, then continues the world from `snapshot`.
    void restore(const VisualMotionSnapshot& snapshot);

    // One display frame. `time` is the engine's animation clock (already scaled
    // by scene motion), `deltaTime` the raw wall-clock time since the previous
    // frame (0 on the first). Runs the due 1/60 s steps, or shows the retained
    // last frame when none is due. Rethrows what encode throws (ending the frame
    // at that step); throws encoderCreation "retained simulation frame" when the
    // retained frame cannot be copied into `target`.
    void encodeFixedStepFrame(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                              gpu::CommandBuffer& commandBuffer, double time, double deltaTime);

    // One simulation step (deltaTime 1/60 s) or a draw that does not advance
    // (deltaTime 0). A step with input.simulationOnly set may skip drawing: its
    // picture is overwritten by the next step.
    virtual void encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                        gpu::CommandBuffer& commandBuffer, double time, double deltaTime) = 0;

    // Forgets the driver (the next frame starts with an empty accumulator, no
    // retained frame and no pending events). The engine calls it when it tears
    // down a backend it keeps no longer driving, such as the Craft output.
    void removeSimulationDriver();
    // The driver, when a frame has made one since the last reset; for diagnostics and tests.
    const VisualSimulationDriver* simulationDriver() const { return driver_.get(); }

protected:
    GeneratedVisualBackend(gpu::Device& device, VisualSystemID systemID, VisualQualityTier quality,
                           const Clock& clock = systemClock());

    virtual void resetState(uint64_t seed) = 0;
    // The default ignores snapshots: the world starts fresh.
    virtual void restoreState(const VisualMotionSnapshot& snapshot) { (void)snapshot; }

private:
    gpu::Device& device_;
    VisualSystemID systemID_;
    VisualQualityTier quality_;
    const Clock& clock_;
    bool acceptsOwnPicture_ = false;
    // Shared only so a frame in progress keeps its driver if encode resets the backend.
    std::shared_ptr<VisualSimulationDriver> driver_;
};

} // namespace velorama
