/*
 * Builds the output's render pipelines in two steps: a descriptor gets its vertex and fragment
 * functions from the shader cache's library, then its attachment formats, and the cache turns it
 * into a pipeline state. Choices such as a look or a transition kind travel as one integer, the
 * style, compiled into the fragment function, so each choice is a separate pipeline. Most makers
 * wrap any failure in an OutputRendererError that names the stage, while the reaction makers let
 * the cache's errors through. Overloads without a cache argument forward to the shared cache, so
 * both forms build the same thing.
 */
#include "output/OutputRenderPipelines.h"

#include "output/OutputRendererError.h"
#include "platform/Localization.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/ShaderLibrary.h"
#include "rendering/VramaShaderCache.h"

#include <stdexcept>

namespace velorama {

namespace {

// Adds the stage to whatever makeFullScreenPipeline throws. `stage` is a localization key, looked
// up only on failure, whereas `label` names the pipeline and is not translated. Only exceptions
// derived from std::exception are converted; the underlying text follows the dash, so a missing
// function's name is still readable in the final message.
std::shared_ptr<gpu::RenderPipelineState> makeStagePipeline(gpu::Device& device, const char* stage,
                                                            const std::string& label, const char* vertex,
                                                            const char* fragment, gpu::PixelFormat format,
                                                            const std::optional<std::filesystem::path>& shaders,
                                                            VramaShaderCache& cache,
                                                            std::optional<uint32_t> style = std::nullopt)
{
    try {
        return makeFullScreenPipeline(device, label, vertex, fragment, format, shaders, cache, style);
    } catch (const std::exception& error) {
        throw OutputRendererError::pipeline(localized(stage) + " \u2014 " + error.what());
    }
}

// The functions of a full-screen pipeline, the fragment compiled with `style`
// when given; the caller sets the attachments.
gpu::RenderPipelineDescriptor fullScreenDescriptor(gpu::Device& device, const std::string& label,
                                                   const std::string& vertexFunction,
                                                   const std::string& fragmentFunction,
                                                   const std::optional<std::filesystem::path>& shaders,
                                                   VramaShaderCache& cache, std::optional<uint32_t> style)
{
    // Without a folder in `shaders`, the choice of library is left to the cache. Both functions
    // below must come from this same library.
    const auto library = cache.library(device, shaders);
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.label = label;
    descriptor.vertexFunction = cache.function(library, vertexFunction);
    if (!descriptor.vertexFunction) throw VramaShaderCache::CacheError::missingFunction(vertexFunction);
    // The name is looked up before the styled function is requested, so an absent function is
    // reported as missing by name. The test is on the optional, not on its value: style 0 is a
    // real style and takes this path too.
    if (style && !library->locate(fragmentFunction)) throw VramaShaderCache::CacheError::missingFunction(fragmentFunction);
    descriptor.fragmentFunction =
        style ? cache.styledFunction(library, fragmentFunction, *style) : cache.function(library, fragmentFunction);
    // Covers both branches above, so a descriptor that leaves this function has two non-null
    // functions. Its attachments are still unset, and a caller must give a format before asking
    // for the pipeline.
    if (!descriptor.fragmentFunction) throw VramaShaderCache::CacheError::missingFunction(fragmentFunction);
    return descriptor;
}

} // namespace

// The common route for pipelines with a single colour target. Only attachment 0 gets a format;
// blending and the rest keep the descriptor's defaults, so a pipeline that needs a second target
// or blending has to fill its own descriptor, as makeEconomyPostPipeline and
// makeOverlayBlendPipeline do.
std::shared_ptr<gpu::RenderPipelineState> makeFullScreenPipeline(gpu::Device& device, const std::string& label,
                                                                 const std::string& vertexFunction,
                                                                 const std::string& fragmentFunction,
                                                                 gpu::PixelFormat format,
                                                                 const std::optional<std::filesystem::path>& shaders,
                                                                 VramaShaderCache& cache, std::optional<uint32_t> style)
{
    auto descriptor = fullScreenDescriptor(device, label, vertexFunction, fragmentFunction, shaders, cache, style);
    descriptor.colorAttachments[0].pixelFormat = format;
    return cache.renderPipeline(device, descriptor);
}

std::shared_ptr<gpu::RenderPipelineState> makeEconomyPostPipeline(gpu::Device& device, int32_t look, bool trails,
                                                                  const std::optional<std::filesystem::path>& shaders,
                                                                  VramaShaderCache& cache, bool scaledScene)
{
    // An index outside 0 … 9 falls back to look 0, for example 12 or -1. The clamp also keeps the
    // look within the low four bits of the style built below.
    const uint32_t fixed = look >= 0 && look < outputPostLookCount ? uint32_t(look) : 0u;
    const std::string label = std::string(trails ? "Velorama economy SDR post with trails, look "
                                                 : "Velorama economy SDR post, look ") +
                              std::to_string(fixed) + (scaledScene ? ", scaled" : "");
    // Handles errors itself because makeStagePipeline can set only one attachment. The stage text
    // matches makePostPipeline's, so the two report failures alike.
    try {
        // The style packs three choices: the look in bits 0 to 3, trails as 16 and scaled scene as
        // 32. Look 3 with trails and a scaled scene gives 3 + 16 + 32 = 51. The fragment shader
        // has to unpack the same layout, and more than 16 looks would run into the trails bit.
        auto descriptor = fullScreenDescriptor(device, label, "vrama_post_economy_vertex", "vrama_post_economy_sdr_fragment",
                                               shaders, cache,
                                               fixed | (trails ? 16u : 0u) | (scaledScene ? 32u : 0u));
        descriptor.colorAttachments[0].pixelFormat = outputSDREncodedPixelFormat;
        // The second attachment exists only with trails, so the pass must bind a history target
        // exactly when the pipeline was made with `trails`.
        if (trails) descriptor.colorAttachments[1].pixelFormat = gpu::PixelFormat::rgba16Float;
        return cache.renderPipeline(device, descriptor);
    } catch (const std::exception& error) {
        throw OutputRendererError::pipeline(localized("EDR post-processing") + " \u2014 " + error.what());
    }
}

std::shared_ptr<gpu::RenderPipelineState> makeSDRPipeline(gpu::Device& device,
                                                          const std::optional<std::filesystem::path>& shaders)
{
    return makeSDRPipeline(device, shaders, VramaShaderCache::shared());
}

std::shared_ptr<gpu::RenderPipelineState> makeSDRPipeline(gpu::Device& device,
                                                          const std::optional<std::filesystem::path>& shaders,
                                                          VramaShaderCache& cache)
{
    return makeStagePipeline(device, "SDR conversion", "Velorama SDR conversion", "vrama_sdr_vertex",
                             "vrama_sdr_fragment", outputSDREncodedPixelFormat, shaders, cache);
}

// EDR variants take slots 0 … 9 and SDR variants 10 … 19: look 3 gives 3, or 13 when it writes
// SDR. Out-of-range looks share the slot of look 0, so look 12 writing SDR gives 10. A table
// indexed by this needs 2 × outputPostLookCount entries.
size_t OutputPostVariant::index() const
{
    const int32_t fixed = look >= 0 && look < outputPostLookCount ? look : 0;
    return size_t(fixed) + (writesSDR ? size_t(outputPostLookCount) : 0u);
}

std::shared_ptr<gpu::RenderPipelineState> makePostPipeline(gpu::Device& device, OutputPostVariant variant,
                                                           const std::optional<std::filesystem::path>& shaders)
{
    return makePostPipeline(device, variant, shaders, VramaShaderCache::shared());
}

std::shared_ptr<gpu::RenderPipelineState> makePostPipeline(gpu::Device& device, OutputPostVariant variant,
                                                           const std::optional<std::filesystem::path>& shaders,
                                                           VramaShaderCache& cache)
{
    // Takes the look back out of the slot, which applies the same clamp as index(): look 3 writing
    // SDR is slot 13, and 13 % 10 = 3, while look 12 becomes 0. Slot, label and compiled style
    // therefore agree.
    const uint32_t look = uint32_t(variant.index() % size_t(outputPostLookCount));
    const std::string label = std::string(variant.writesSDR ? "Velorama SDR post-processing, look "
                                                            : "Velorama EDR post-processing, look ") +
                              std::to_string(look);
    // Both variants share the vertex function and the stage text; the fragment function and the
    // format must switch together, since the SDR fragment encodes its own output.
    return makeStagePipeline(device, "EDR post-processing", label, "vrama_post_vertex",
                             variant.writesSDR ? "vrama_post_sdr_fragment" : "vrama_post_fragment",
                             variant.writesSDR ? outputSDREncodedPixelFormat : gpu::PixelFormat::rgba16Float, shaders, cache,
                             look);
}

std::shared_ptr<gpu::RenderPipelineState> makeTransitionPipeline(gpu::Device& device, VisualTransitionKind kind,
                                                                 const std::optional<std::filesystem::path>& shaders)
{
    return makeTransitionPipeline(device, kind, shaders, VramaShaderCache::shared());
}

std::shared_ptr<gpu::RenderPipelineState> makeTransitionPipeline(gpu::Device& device, VisualTransitionKind kind,
                                                                 const std::optional<std::filesystem::path>& shaders,
                                                                 VramaShaderCache& cache)
{
    // The enumerator's numeric value is what the shader is compiled with, so renumbering
    // VisualTransitionKind changes which transition is drawn unless the shader follows. The label
    // uses the raw value's text instead.
    return makeStagePipeline(device, "transitions", "Velorama transitions, " + std::string(rawValue(kind)),
                             "vrama_transition_vertex", "vrama_transition_fragment", gpu::PixelFormat::rgba16Float,
                             shaders, cache, uint32_t(kind));
}

std::shared_ptr<gpu::RenderPipelineState> makeOverlayPipeline(gpu::Device& device,
                                                              const std::optional<std::filesystem::path>& shaders)
{
    return makeOverlayPipeline(device, shaders, VramaShaderCache::shared());
}

std::shared_ptr<gpu::RenderPipelineState> makeOverlayPipeline(gpu::Device& device,
                                                              const std::optional<std::filesystem::path>& shaders,
                                                              VramaShaderCache& cache)
{
    // No style is passed: the blend mode is not compiled in but arrives with each draw's
    // constants, so one pipeline serves every mode that reads the composite below.
    return makeStagePipeline(device, "layer compositing", "Velorama layer compositing", "vrama_overlay_vertex",
                             "vrama_overlay_fragment", gpu::PixelFormat::rgba16Float, shaders, cache);
}

// Uses the quad vertex function, so it goes with the six-vertex draw and with `targetBlends` set
// in the constants. The mode is checked before the try block, because std::invalid_argument is
// itself a std::exception and would otherwise be turned into a pipeline error.
std::shared_ptr<gpu::RenderPipelineState> makeOverlayBlendPipeline(gpu::Device& device, VisualBlendMode mode,
                                                                   const std::optional<std::filesystem::path>& shaders,
                                                                   VramaShaderCache& cache)
{
    // The fragment writes (colour × alpha, alpha) for normal and add and
    // (1 − alpha + alpha × colour, alpha) for multiply; the alpha always goes over.
    gpu::BlendFactor source = gpu::BlendFactor::one, destination = gpu::BlendFactor::oneMinusSourceAlpha;
    // For colour 0.8 at alpha 0.5 over 0.4: normal gives 0.4 + 0.4 × 0.5 = 0.6, and add gives 0.4
    // + 0.4 = 0.8. For multiply the fragment writes 1 - 0.5 + 0.5 × 0.8 = 0.9, the source term is
    // dropped, and the result is 0.4 × 0.9 = 0.36.
    if (mode == VisualBlendMode::add) destination = gpu::BlendFactor::one;
    else if (mode == VisualBlendMode::multiply) source = gpu::BlendFactor::zero, destination = gpu::BlendFactor::sourceColor;
    else if (mode != VisualBlendMode::normal) throw std::invalid_argument("the target cannot blend this mode");
    try {
        const auto library = cache.library(device, shaders);
        gpu::RenderPipelineDescriptor descriptor;
        descriptor.label = "Velorama layer compositing (blended)";
        descriptor.vertexFunction = cache.function(library, "vrama_overlay_quad_vertex");
        if (!descriptor.vertexFunction) throw VramaShaderCache::CacheError::missingFunction("vrama_overlay_quad_vertex");
        descriptor.fragmentFunction = cache.function(library, "vrama_overlay_fragment");
        if (!descriptor.fragmentFunction) throw VramaShaderCache::CacheError::missingFunction("vrama_overlay_fragment");
        auto& attachment = descriptor.colorAttachments[0];
        attachment.pixelFormat = gpu::PixelFormat::rgba16Float;
        attachment.blendingEnabled = true;
        attachment.sourceRGBBlendFactor = source;
        attachment.destinationRGBBlendFactor = destination;
        // Alpha has its own factors, the same for all three modes: 0.5 over 0.5 gives 0.5 + 0.5 ×
        // 0.5 = 0.75. Reusing the colour factors would let add push alpha past 1 in a float
        // target.
        attachment.sourceAlphaBlendFactor = gpu::BlendFactor::one;
        attachment.destinationAlphaBlendFactor = gpu::BlendFactor::oneMinusSourceAlpha;
        return cache.renderPipeline(device, descriptor);
    } catch (const std::exception& error) {
        throw OutputRendererError::pipeline(localized("layer compositing") + " \u2014 " + error.what());
    }
}

std::shared_ptr<gpu::RenderPipelineState> makeReactionPipeline(gpu::Device& device,
                                                               const std::optional<std::filesystem::path>& shaders)
{
    return makeReactionPipeline(device, shaders, VramaShaderCache::shared());
}

std::shared_ptr<gpu::RenderPipelineState> makeReactionPipeline(gpu::Device& device,
                                                               const std::optional<std::filesystem::path>& shaders,
                                                               VramaShaderCache& cache)
{
    // Calls makeFullScreenPipeline directly, not makeStagePipeline, which is what leaves the
    // errors unwrapped.
    return makeFullScreenPipeline(device, "Velorama Native 60 Hz Reaction", "reaction_vertex", "reaction_fragment",
                                  gpu::PixelFormat::rgba16Float, shaders, cache);
}

std::shared_ptr<gpu::RenderPipelineState> makeReactionSDRPipeline(gpu::Device& device,
                                                                  const std::optional<std::filesystem::path>& shaders)
{
    // Shares the vertex function with the pipeline above and differs in fragment and format. It
    // has no overload that takes a cache, so it is always built through the shared one.
    return makeFullScreenPipeline(device, "Velorama Native 60 Hz Reaction SDR", "reaction_vertex",
                                  "reaction_sdr_fragment", outputSDREncodedPixelFormat, shaders,
                                  VramaShaderCache::shared());
}

} // namespace velorama
