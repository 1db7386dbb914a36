#pragma once

// The master output renderer on a headless GPU with worlds of our own: each
// world paints one flat colour, counts its builds and seeds, records its cues
// and keeps a motion snapshot that names it (its worldAge) and holds a GPU
// handle. A ManualClock drives frames, transitions and waits; the executor
// runs the preparation steps when a test pumps it.

#include "craft/compiler/CraftCompiler.h"
#include "output/CraftLiveRuntime.h"
#include "output/MasterOutputRenderer.h"
#include "output/OutputRendererError.h"
#include "output/VisualBackendFactory.h"
#include "platform/Clock.h"
#include "platform/MainExecutor.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/DefaultDevice.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/Texture.h"
#include "support/GpuTestDevice.h"
#include "support/PipelineShaderFolder.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velorama::testing {

inline VisualSystemID world(const char* slug) { return VisualSystemID(std::string("local.tolvik.velorama.visual.") + slug); }

struct PaintLog {
    std::map<std::string, int> builds;                 // by world
    std::map<std::string, std::vector<uint64_t>> seeds;
    std::map<std::string, std::vector<float>> restoredAges;
    std::vector<PerformanceArcState> cues;
    std::set<std::string> failing;                      // worlds whose construction throws
    // Worlds that, for an owner that accepts it, paint a picture of their own
    // at half the target's size and leave the target alone.
    std::set<std::string> paintsOwnPicture;
};

class PaintBackend final : public GeneratedVisualBackend {
public:
    PaintBackend(const VisualBackendRequest& r, std::array<float, 4> color, PaintLog& log)
        : GeneratedVisualBackend(r.device, r.world, r.tier, r.clock), color_(color), log_(log)
    {
        auto snapshot = std::make_shared<VisualMotionSnapshot>();
        snapshot->worldAge = float(log.builds[r.world.rawValue()]) + 0.5f;
        snapshot->proceduralField = RetainedGPUResource(r.device.makeTexture(
            gpu::TextureDescriptor::texture2D(gpu::PixelFormat::r8Unorm, 1, 1, gpu::textureUsageShaderRead)));
        snapshot_ = snapshot;
    }

    std::shared_ptr<const VisualMotionSnapshot> motionSnapshot() const override { return snapshot_; }
    bool leftTargetAlone() const override { return picture_ != nullptr; }
    std::shared_ptr<gpu::Texture> ownPicture() const override { return picture_; }
    void trigger(PerformanceArcState cue) override { log_.cues.push_back(cue); }
    void encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                gpu::CommandBuffer& commandBuffer, double, double) override
    {
        if (input.simulationOnly) return;
        picture_.reset();
        if (acceptsOwnPicture() && log_.paintsOwnPicture.count(systemID().rawValue()))
            picture_ = device().makeTexture(gpu::TextureDescriptor::texture2D(
                gpu::PixelFormat::rgba16Float, (target->width() + 1) / 2, (target->height() + 1) / 2,
                gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead, "own picture"));
        gpu::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = picture_ ? picture_ : target;
        pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
        const auto& c = liveColour ? *liveColour : color_;
        pass.colorAttachments[0].clearColor = {c[0], c[1], c[2], c[3]};
        commandBuffer.makeRenderCommandEncoder(pass, "paint").endEncoding();
    }

    // When set, each frame paints what it holds then.
    const std::array<float, 4>* liveColour = nullptr;

protected:
    void resetState(uint64_t seed) override { log_.seeds[systemID().rawValue()].push_back(seed); }
    void restoreState(const VisualMotionSnapshot& snapshot) override
    {
        log_.restoredAges[systemID().rawValue()].push_back(snapshot.worldAge);
    }

private:
    std::array<float, 4> color_;
    PaintLog& log_;
    std::shared_ptr<const VisualMotionSnapshot> snapshot_;
    std::shared_ptr<gpu::Texture> picture_;
};

class RendererTest : public ::testing::Test {
protected:
    static constexpr int outputWidth = 64;
    static constexpr int outputHeight = 36;

    void SetUp() override
    {
        device = makeHeadlessDevice();
        gpu::setDefaultDevice(device.get());
        for (size_t k = 0; k < visualBackendKindCount; ++k)
            if (VisualBackendKind(k) != VisualBackendKind::sceneAugmented)
                factory.install(VisualBackendKind(k), paintMaker());
    }
    void TearDown() override
    {
        renderer.reset();
        gpu::setDefaultDevice(nullptr);
    }

    VisualBackendFactory::Maker paintMaker()
    {
        return [this](const VisualBackendRequest& r) -> std::unique_ptr<GeneratedVisualBackend> {
            if (log.failing.count(r.world.rawValue()))
                throw GeneratedVisualBackendError::resourceAllocation("test world " + r.world.rawValue());
            ++log.builds[r.world.rawValue()];
            return std::make_unique<PaintBackend>(r, colorOf(r.world), log);
        };
    }

    std::array<float, 4> colorOf(const VisualSystemID& id) const
    {
        auto it = colors.find(id.rawValue());
        return it == colors.end() ? std::array<float, 4>{0.2f, 0.2f, 0.2f, 1.0f} : it->second;
    }

    MasterOutputRendererServices services()
    {
        MasterOutputRendererServices s{executor, clock};
        s.craft = &craft;
        s.factory = &factory;
        static const PipelineShaderFolder shaders;   // one folder per process, so pipelines compile once
        s.shaders = shaders.path();
        s.resourceFolder = std::filesystem::temp_directory_path();
        s.findsResourceFolder = false;
        s.pipelineCompile = [](gpu::Device&, std::vector<gpu::RenderPipelineDescriptor>,
                               std::vector<std::shared_ptr<const gpu::ShaderFunction>>, std::stop_token) {
            std::promise<void> done;
            done.set_value();
            return done.get_future();
        };
        if (pipelineCompile) s.pipelineCompile = pipelineCompile;
        return s;
    }

    void makeRenderer(std::optional<VisualSystemID> first, RenderSceneSettings settings = {})
    {
        renderer = std::make_unique<MasterOutputRenderer>(services(), outputWidth, outputHeight, tier,
                                                          outputHeight, false, OutputReconstructionPreference::automatic,
                                                          std::move(settings), FluidFieldDetail::detailed, first);
        state.activeVisualSystemID = renderer->sceneID();
    }

    std::optional<MasterOutputFrame> frame()
    {
        return renderer->renderFrame(state, document, "/nonexistent", true, tier, internalHeight, false,
                                     FluidFieldDetail::detailed, OutputReconstructionPreference::automatic);
    }

    // Renders 60 frames a second until the world is on screen (preparation included).
    void show(const VisualSystemID& id)
    {
        state.activeVisualSystemID = id;
        for (int i = 0; i < 600 && renderer->sceneID() != id; ++i) {
            if (auto f = frame()) f->commandBuffer->commit();   // worlds keep their last picture on the GPU
            renderer->queue()->poll();
            clock.advance(1.0 / 60.0);
            executor.pump();
        }
        ASSERT_EQ(renderer->sceneID(), id);
    }

    // Pumps the main loop, advancing time, until `done` (bounded by real time too).
    bool pumpUntil(const std::function<bool()>& done, double step = 0.01)
    {
        const double giveUp = monotonicNow() + 10.0;
        while (!done()) {
            if (monotonicNow() > giveUp) return false;
            clock.advance(step);
            executor.pump();
        }
        return true;
    }

    // Commits the frame and reads its SDR picture back as RGBA codes.
    std::array<int, 4> sdrCenter(const MasterOutputFrame& f)
    {
        f.commandBuffer->commit();
        EXPECT_TRUE(f.commandBuffer->waitUntilCompleted(20.0));
        const auto bytes = device->readPixels(*f.sdrTexture);
        const size_t w = f.sdrTexture->width(), h = f.sdrTexture->height();
        const size_t i = ((h / 2) * w + w / 2) * 4;
        return {bytes[i + 2], bytes[i + 1], bytes[i], bytes[i + 3]};   // stored B, G, R, A
    }

    static const gpu::EncodedPass* pass(const gpu::CommandBuffer& buffer, const std::string& label)
    {
        for (const auto& p : buffer.passes())
            if (p.label == label) return &p;
        return nullptr;
    }
    template <typename T>
    static std::optional<T> bytesAt(const gpu::CommandBuffer& buffer, const gpu::EncodedPass& p, uint32_t index)
    {
        for (const auto& c : p.commands)
            if (auto* b = std::get_if<gpu::command::SetBytes>(&c); b && b->index == index) {
                T value;
                std::memcpy(&value, buffer.bytesArena().data() + b->arenaOffset, sizeof value);
                return value;
            }
        return std::nullopt;
    }
    // The pipeline a pass draws with, if it sets one.
    static const gpu::RenderPipelineState* pipelineOf(const gpu::EncodedPass& p)
    {
        for (const auto& c : p.commands)
            if (auto* set = std::get_if<gpu::command::SetRenderPipeline>(&c)) return set->pipeline;
        return nullptr;
    }
    // Progress and reveal point of the frame's transition pass, if it has one.
    static std::optional<std::array<float, 2>> transition(const MasterOutputFrame& f)
    {
        const auto* p = pass(*f.commandBuffer, "Velorama transition");
        if (!p) return std::nullopt;
        return std::array<float, 2>{*bytesAt<float>(*f.commandBuffer, *p, 0), *bytesAt<float>(*f.commandBuffer, *p, 3)};
    }

    // Publishes a compiled starter and makes it live, as the coordinator does.
    void publishLiveCraft(CraftStarterTemplate starter = CraftStarterTemplate::particleScene)
    {
        CraftDocument document = CraftDocument::starter(starter);
        CompiledCraftProgram program = craftCompiler::compile(document, 1);
        const Uuid id = document.id;
        craft.publish(std::vector<CraftLiveRuntime::Snapshot>{{std::move(document), std::move(program), {}, clock.now()}});
        craft.activeDocumentID.set(id);
        craft.revision.set(craft.revision.get() + 1);
    }

    std::unique_ptr<gpu::GlDevice> device;
    // When set before the renderer is made, it compiles the preparations' pipelines.
    GeneratedVisualPipelinePreparation::Compile pipelineCompile;
    ManualClock clock{100.0};
    MainExecutor executor{clock};
    CraftLiveRuntime craft;
    VisualBackendFactory factory;
    PaintLog log;
    std::map<std::string, std::array<float, 4>> colors;
    PerformanceSessionState state;
    int internalHeight = outputHeight;
    VisualQualityTier tier = VisualQualityTier::ultra;   // the renderer's and every frame's
    VisualDocument document;
    std::unique_ptr<MasterOutputRenderer> renderer;
};

} // namespace velorama::testing
