#pragma once

// The per-device catalogue of the GPU programs the generated worlds share: nine
// named compute functions, fourteen named render-pipeline descriptors, the
// depth state of the indexed-mesh passes, the device's mesh library and the
// table of the full-screen procedural worlds' fragment functions.
//
// It compiles nothing itself. Construction only looks the functions up (through
// the shader cache) and fills descriptors; pipelines are compiled when asked
// for by key, by the shader cache, which keeps them for the whole process, so
// asking twice for one key returns the same state and every library on a
// device shares the compiled programs.
//
// Every descriptor writes colour attachment 0 as rgba16Float. The four
// descriptors the procedural worlds use with their multisampled mesh targets
// ("reefRender", "reefBackdrop", "jellyfishRender", "jellyfishBackdrop") ask
// for four samples.
//
// Main thread only; the shader cache behind it is thread-safe.

#include "model/catalog/VisualSystemID.h"
#include "visuals/framework/VisualWorldSlug.h"
#include "platform/gpu/PipelineDescriptors.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorama {

class GeneratedVisualMeshLibrary;
class VramaShaderCache;

namespace gpu {
class ComputePipelineState;
class DepthStencilState;
class Device;
class RenderPipelineState;
class ShaderFunction;
class ShaderLibrary;
}

class GeneratedVisualPipelineLibrary {
public:
    // The payload of missingShader when the shader library itself is unavailable.
    static constexpr const char* shaderLibraryName = "ImmersiveVisuals";

    struct ProceduralFragment {
        std::string_view slug;
        std::string_view function;
    };
    // The procedural worlds by slug (the end of the identifier) and their
    // fragment functions: "vrama_" + the slug with hyphens as underscores.
    static const std::vector<ProceduralFragment>& proceduralFragmentTable();

    // Builds the library from `shaders` (the shipped folder when none is given).
    // Throws GeneratedVisualBackendError: missingShader "ImmersiveVisuals" when
    // the folder is unavailable, missingShader naming the first registered
    // function the folder lacks, resourceAllocation "mesh depth state".
    explicit GeneratedVisualPipelineLibrary(gpu::Device& device,
                                            const std::optional<std::filesystem::path>& shaders = std::nullopt);
    GeneratedVisualPipelineLibrary(gpu::Device& device, const std::optional<std::filesystem::path>& shaders,
                                   VramaShaderCache& cache);
    GeneratedVisualPipelineLibrary(const GeneratedVisualPipelineLibrary&) = delete;
    GeneratedVisualPipelineLibrary& operator=(const GeneratedVisualPipelineLibrary&) = delete;

    gpu::Device& device() const { return device_; }
    VramaShaderCache& shaderCache() const { return cache_; }
    const std::shared_ptr<gpu::ShaderLibrary>& library() const { return library_; }
    const std::shared_ptr<gpu::DepthStencilState>& meshDepthState() const { return meshDepthState_; }
    GeneratedVisualMeshLibrary& meshLibrary() const { return meshLibrary_; }

    // Compiled (or found compiled) by the shader cache. An unregistered key
    // throws missingShader carrying the key; compile errors pass through.
    std::shared_ptr<gpu::ComputePipelineState> computePipeline(const std::string& key) const;
    std::shared_ptr<gpu::RenderPipelineState> renderPipeline(const std::string& key) const;

    // The registered descriptor or function of a key, or nothing.
    const gpu::RenderPipelineDescriptor* renderDescriptor(const std::string& key) const;
    std::shared_ptr<const gpu::ShaderFunction> computeFunction(const std::string& key) const;
    // Keys in registration order.
    const std::vector<std::string>& renderKeys() const { return renderOrder_; }
    const std::vector<std::string>& computeKeys() const { return computeOrder_; }

    // A new descriptor for a full-screen procedural world: label "Velorama " +
    // its fragment function, vrama_visual_vertex and that fragment, rgba16Float,
    // no blending, no depth. Not compiled. Throws missingShader carrying the
    // world's raw identifier when it has no fragment or a function is missing.
    gpu::RenderPipelineDescriptor proceduralPipelineDescriptor(const VisualSystemID& world) const;
    // The fragment function of a procedural world, or nothing.
    static std::optional<std::string_view> proceduralFragment(const VisualSystemID& world);

    // One row of the render table (defined with the table).
    struct RenderRow;

private:
    std::shared_ptr<const gpu::ShaderFunction> lookUp(const std::string& name) const;
    void registerCompute(const std::string& key, const std::string& function);
    void registerRender(const RenderRow& row);

    gpu::Device& device_;
    VramaShaderCache& cache_;
    std::shared_ptr<gpu::ShaderLibrary> library_;
    std::map<std::string, gpu::RenderPipelineDescriptor> renderDescriptors_;
    std::map<std::string, std::shared_ptr<const gpu::ShaderFunction>> computeFunctions_;
    std::vector<std::string> renderOrder_;
    std::vector<std::string> computeOrder_;
    std::shared_ptr<gpu::DepthStencilState> meshDepthState_;
    GeneratedVisualMeshLibrary& meshLibrary_;
};

} // namespace velorama
