#pragma once

// What the two run worlds keep and do alike. Each world travels a route with
// a GPU simulation of 48-byte records in one private buffer that survives
// hand-overs, and draws one depth-tested render pass: the ground first, the
// sky at the far plane over what the ground leaves, the world's solid pieces
// (when it has them) and the blended dust as one draw of 6 × instances
// vertices. This base holds the motion, the sizes, the retained records, the
// travel (time, distance, speed), the smoothed bands and the kick, and runs
// those passes; a world brings its names, sizes and pipelines, reacts to a
// kick, steers its camera and fills its uniform record. Main thread only.

#include "model/catalog/VisualSystemDescriptor.h"
#include "visuals/framework/Float4.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/framework/VisualAudioUniforms.h"
#include "visuals/framework/VisualMotionController.h"
#include "visuals/worlds/RunWorldKick.h"
#include "visuals/worlds/RunWorldPipeline.h"
#include "visuals/worlds/RunWorldResources.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

class VramaShaderCache;

namespace gpu {
class Buffer;
class DepthStencilState;
}

// What sets one run world apart from the other before its first frame.
struct RunWorldLayout {
    const VisualSystemID& (*identifier)();
    const std::vector<VisualSystemDescriptor>& (*descriptors)();
    RunWorldPipelines (*pipelines)(gpu::Device& device, VramaShaderCache& shaders);
    const char* world;      // "Roche Run": labels of buffers, states and passes
    const char* region;     // "lunar": what a failure names
    const char* records;    // "debris": the simulation's and the hand-over's label
    const char* retained;   // the records buffer's label
    const char* passLabel;  // the render pass's label
    std::array<int, 3> counts;
    std::array<RunWorldSizes::Grid, 3> grids;
    size_t recordBytes;
    int rockVertices;       // vertices of one solid piece, drawn when there is a rocks pipeline
    float restingSpeed;
    // Where the world's motion, cue and records stand in a snapshot.
    std::optional<Float4> VisualMotionSnapshot::*motionSlot;
    std::optional<Float4> VisualMotionSnapshot::*cueSlot;
    std::optional<RetainedGPUResource> VisualMotionSnapshot::*recordsSlot;
};

class RunWorldBackend : public GeneratedVisualBackend {
public:
    ~RunWorldBackend() override;

    // The motion and the travel; the cue carries (0, 0, pulse age, kick
    // strength); the records once the simulation has filled them.
    std::shared_ptr<const VisualMotionSnapshot> motionSnapshot() const override;
    std::optional<HighFidelityJourneyState> journeyState() const override { return motion_.journeyState(); }
    bool requiresPresentationYFlip() const override { return true; }
    void trigger(PerformanceArcState cue) override { motion_.trigger(cue); }

    // State, for tests and diagnostics.
    int count() const { return count_; }
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    const std::shared_ptr<gpu::Buffer>& terrainIndices() const { return terrainIndices_; }
    const std::shared_ptr<gpu::Texture>& depth() const { return depth_; }
    bool initialized() const { return initialized_; }
    float time() const { return time_; }
    float distance() const { return distance_; }
    float speed() const { return speed_; }
    Float4 bands() const { return bands_; }
    float pulseAge() const { return pulseAge_; }
    float kickStrength() const { return kickStrength_; }
    float seed() const { return seed_; }
    const VisualMotionController& motion() const { return motion_; }

protected:
    // Throws resourceAllocation (terrain indices, depth states, records) and
    // what making the pipelines throws, in that order of making.
    RunWorldBackend(gpu::Device& device, const RunWorldLayout& layout, VisualQualityTier quality,
                    const std::optional<RenderSceneSettings>& settings, const Clock& clock,
                    VramaShaderCache& shaders);

    void resetState(uint64_t seed) override;
    void restoreState(const VisualMotionSnapshot& snapshot) override;
    std::shared_ptr<VisualMotionSnapshot> makeRunSnapshot() const;

    // One frame's clock and drive.
    struct Step {
        float dt = 0.0f;
        float clamped = 0.0f;      // dt clamped to 0 … 1/30 s
        float multiplier = 1.0f;   // the motion speed multiplier
        float scaled = 0.0f;       // clamped × multiplier
        VisualAudioUniforms lanes;
        RunWorldKick::Heard heard;
    };
    // Drives the motion, smooths the bands, advances time and the pulse age,
    // and listens for a kick (which restarts the pulse age and sets its strength).
    Step beginStep(const VisualFrameInput& input, double deltaTime, float kickGap);

    // The journey pace (0 … 1) gives the cruising speed scale · pace + offset
    // (`fallback` without one), raised by bass · the bass band (at most 1.5);
    // the speed approaches it at rate 1.5 and the distance follows.
    struct Pace {
        float scale;
        float offset;
        float fallback;
        float bass;
    };
    HighFidelityJourneyState travel(const VisualFrameInput& input, const Step& step, const Pace& pace);

    // The six rows both uniform records open with: (time, distance, scaled
    // step, 1 until the records are filled), the bands, (kick strength, onset,
    // pulse age, intensity), (journey progress, chapter, chapter progress,
    // `journeyW`), (target aspect or 16:9, columns, rows, seed) and (`shape`,
    // the glow curve at the scene motion, current strength, glow).
    using UniformHead = std::array<Float4, 6>;
    UniformHead uniformHead(const VisualFrameInput& input, const gpu::Texture* target, const Step& step,
                            const HighFidelityJourneyState& journey, float journeyW, float shape) const;

    // The hand-over copy, the simulation and, when drawing, the render pass.
    // `impacts` (when given) go as bytes 2 to the simulation and the draws.
    void encodePasses(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                      gpu::CommandBuffer& commandBuffer, const void* uniforms, size_t uniformsSize,
                      const void* impacts = nullptr, size_t impactsSize = 0);

    const std::shared_ptr<gpu::Buffer>& records() const { return records_; }

    const RunWorldLayout& layout_;
    VisualMotionController motion_;
    int count_ = 0;
    int columns_ = 0;
    int rows_ = 0;
    bool initialized_ = false;
    float time_ = 0.0f;
    float distance_ = 0.0f;
    float speed_ = 0.0f;
    Float4 bands_;
    float pulseAge_ = 20.0f;
    float kickStrength_ = 0.0f;
    float seed_ = 0.37f;

private:
    RunWorldKick kick_;
    std::shared_ptr<gpu::Buffer> terrainIndices_;
    RunWorldPipelines pipelines_;
    std::shared_ptr<gpu::DepthStencilState> depthState_;
    std::shared_ptr<gpu::DepthStencilState> skyDepth_;
    std::shared_ptr<gpu::Texture> depth_;
    std::shared_ptr<gpu::Buffer> records_;
    // A handed-over buffer whose records are copied into records_ at the next frame.
    std::shared_ptr<gpu::Buffer> pendingRecords_;
    // Per-frame labels, made once.
    std::string depthLabel_;
    std::string depthFailure_;
    std::string simulationLabel_;
    std::string simulationFailure_;
    std::string handOverLabel_;
};

} // namespace velorama
