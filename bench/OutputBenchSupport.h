#pragma once

// What the output benchmarks share: one stage screen, a session that holds a
// still state and takes the telemetry without looking at it, a world that only
// clears its target, and a shader folder completed by the test stand-ins.

#include "output/ProfessionalOutputSession.h"
#include "output/VisualBackendFactory.h"
#include "platform/ResourceLocator.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/window/ScreenProvider.h"
#include "visuals/framework/GeneratedVisualBackend.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

namespace velorama::bench {

class StageScreens final : public ScreenProvider {
public:
    StageScreens(int width, int height) : width_(width), height_(height) {}
    std::vector<Screen> screens() const override
    {
        Screen s;
        s.identity = "stage";
        s.name = "Stage";
        s.width = width_;
        s.height = height_;
        s.refreshRate = 60;
        return {s};
    }

private:
    int width_;
    int height_;
};

class StillSession final : public ProfessionalOutputSession {
public:
    const PerformanceSessionState& outputState() const override { return state; }
    const VisualDocument& outputDocument() const override { return document; }
    std::optional<std::filesystem::path> managedMediaRoot() const override { return std::nullopt; }
    void traceLatency(double, double, double) override {}
    void publishRenderTelemetry(double frame, double, double, VisualQualityTier, const std::string& reason,
                                uint64_t) override
    {
        benchmark::DoNotOptimize(frame);
        benchmark::DoNotOptimize(reason.data());
    }
    PerformanceSessionState state;
    VisualDocument document;
};

// A world that only clears its target, so a bench measures what the output
// does around it. When `encodeSeconds` is given, each encode's time is added.
class ClearWorld final : public GeneratedVisualBackend {
public:
    explicit ClearWorld(const VisualBackendRequest& r, double* encodeSeconds = nullptr)
        : GeneratedVisualBackend(r.device, r.world, r.tier, r.clock), encodeSeconds_(encodeSeconds)
    {
    }
    void encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                gpu::CommandBuffer& commandBuffer, double, double) override
    {
        const auto start = std::chrono::steady_clock::now();
        if (!input.simulationOnly) {
            gpu::RenderPassDescriptor pass;
            pass.colorAttachments[0].texture = target;
            pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
            pass.colorAttachments[0].clearColor = {0.3, 0.1, 0.5, 1.0};
            commandBuffer.makeRenderCommandEncoder(pass, "world").endEncoding();
        }
        if (encodeSeconds_)
            *encodeSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

protected:
    void resetState(uint64_t) override {}

private:
    double* encodeSeconds_;
};

// The shipped shaders completed by the test stand-ins for functions no world
// ships yet, in a temporary folder removed with this value.
struct StandInShaderFolder {
    std::filesystem::path path;
    StandInShaderFolder()
    {
        namespace fs = std::filesystem;
        const fs::path shipped = resources::shadersDirectory();
        const fs::path standIns = shipped.parent_path() / "tests" / "support" / "shaders" / "standins";
        // One folder per value: another may be removed while this one is in use.
        static std::atomic<int> made{0};
        path = fs::temp_directory_path() /
               ("velorama-bench-shaders-" + std::to_string(getpid()) + "-" + std::to_string(made++));
        fs::create_directories(path);
        for (const fs::path& from : {shipped, standIns})
            if (fs::is_directory(from))
                for (const auto& entry : fs::directory_iterator(from))
                    if (!fs::exists(path / entry.path().filename())) fs::copy_file(entry.path(), path / entry.path().filename());
    }
    ~StandInShaderFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    StandInShaderFolder(const StandInShaderFolder&) = delete;
    StandInShaderFolder& operator=(const StandInShaderFolder&) = delete;
};

} // namespace velorama::bench
