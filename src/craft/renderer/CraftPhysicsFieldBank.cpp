/*
 * Advances up to four simulated images on the GPU in fixed 1/120 s steps, recorded into the
 * caller's command buffer. configure() must have made fields before step() does anything: it
 * chooses a width and a pipeline for each field and gives it a zeroed pair of images. step() turns
 * frame time into whole steps through an accumulator, runs the shared preparation once, then lets
 * each step read one image of a pair and write the other. One index serves all pairs, so they flip
 * together, and the list of current images is rebuilt after each flip.
 */
#include "craft/renderer/CraftPhysicsFieldBank.h"

#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/ComputeCommandEncoder.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/PipelineState.h"
#include "platform/gpu/Texture.h"
#include "rendering/VramaShaderCache.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

namespace velorama {

namespace {

constexpr const char* fieldLabels[CraftPhysicsFieldBank::maximumFields] = {
    "Craft Physics · Field 1", "Craft Physics · Field 2", "Craft Physics · Field 3", "Craft Physics · Field 4"};

// The CraftFieldShared block: 64 nodes' three lanes, 64 force shapes, their
// strengths four a vector and the force count.
constexpr size_t sharedBytes = (64 * 3 + 64 + 16 + 1) * 16;

} // namespace

std::unique_ptr<CraftPhysicsFieldBank> CraftPhysicsFieldBank::make(gpu::Device& device, VramaShaderCache* cache,
                                                                   TextureMaker textureMaker)
{
    VramaShaderCache& shaders = cache ? *cache : VramaShaderCache::shared();
    try {
        auto library = shaders.library(device);
        auto function = library ? shaders.function(library, "craft_flow_update") : nullptr;
        if (!function) return nullptr;
        auto pipeline = shaders.computePipeline(device, function);
        auto prepareFunction = library ? shaders.function(library, "craft_field_prepare") : nullptr;
        auto prepare = prepareFunction ? shaders.computePipeline(device, prepareFunction) : nullptr;
        if (!pipeline || !prepare) return nullptr;
        // sharedBytes comes to 273 vectors of 16 bytes, 4368 in all. Private storage is enough
        // because the prepare pass fills the buffer on the GPU before the steps of the same frame
        // read it.
        auto shared = device.makeBuffer(sharedBytes, gpu::StorageMode::private_, nullptr, "Craft Physics Shared");
        if (!shared) return nullptr;
        // Filled in here so that configure() can call the maker without testing it; calling an
        // empty std::function throws, which configure() would take for a field that could not be
        // made.
        if (!textureMaker)
            textureMaker = [](gpu::Device& d, const gpu::TextureDescriptor& descriptor) { return d.makeTexture(descriptor); };
        return std::unique_ptr<CraftPhysicsFieldBank>(
            new CraftPhysicsFieldBank(device, shaders, std::move(library), std::move(pipeline), std::move(prepare),
                                      std::move(shared), std::move(textureMaker)));
    } catch (const std::exception&) {
        return nullptr;
    }
}

CraftPhysicsFieldBank::CraftPhysicsFieldBank(gpu::Device& device, VramaShaderCache& cache,
                                             std::shared_ptr<gpu::ShaderLibrary> library,
                                             std::shared_ptr<gpu::ComputePipelineState> pipeline,
                                             std::shared_ptr<gpu::ComputePipelineState> prepare,
                                             std::shared_ptr<gpu::Buffer> shared, TextureMaker textureMaker)
    : device_(device), cache_(cache), library_(std::move(library)), pipeline_(std::move(pipeline)),
      prepare_(std::move(prepare)), shared_(std::move(shared)), textureMaker_(std::move(textureMaker))
{
}

// Kinds 6 to 9 map to slots 0 to 3, so kind 8 uses slot 2; any other kind gets the general
// pipeline. The reference points into a member, so configure() stores a copy of the pointer.
const std::shared_ptr<gpu::ComputePipelineState>& CraftPhysicsFieldBank::pipelineFor(uint32_t kind)
{
    if (kind < firstFieldKind || kind >= firstFieldKind + fieldKinds) return pipeline_;
    const size_t k = kind - firstFieldKind;
    if (!kindTried_[k]) {
        // Marked before the build, so a kind that fails is tried once only. Its slot stays empty
        // and the return below falls back to the general pipeline.
        kindTried_[k] = true;
        try {
            kindPipelines_[k] = cache_.computePipeline(device_, cache_.styledFunction(library_, "craft_flow_update", kind));
        } catch (const std::exception&) {
            kindPipelines_[k].reset();
        }
    }
    return kindPipelines_[k] ? kindPipelines_[k] : pipeline_;
}

int CraftPhysicsFieldBank::heightFor(int resolution)
{
    // 96 gives 54, 100 gives 56 (from 56.25) and 768 gives 432. The floor of 54 matches the
    // smallest resolution, so it matters only for widths below that.
    return std::max(int(std::lround(resolution * 0.5625)), 54);
}

int CraftPhysicsFieldBank::resolutionFor(int64_t fieldResolution, double scale)
{
    // Clamped while still 64 bits wide, so a huge value cannot wrap when it becomes an int.
    const int r = int(std::clamp<int64_t>(fieldResolution, minimumResolution, maximumResolution));
    // Written as a negated test so that a NaN scale lands here too and leaves the resolution
    // unscaled, as zero and negative scales do.
    if (!(scale > 0) || scale >= 1) return r;
    // 512 at 0.5 gives 256, while 150 at 0.5 gives 75 and is raised to 96. The result never
    // exceeds the unscaled r, which configure() relies on for the size of its zero block.
    return std::clamp(int(std::lround(r * scale)), minimumResolution, r);
}

void CraftPhysicsFieldBank::configure(const CompiledCraftProgram& program, double scale)
{
    const size_t count = std::min<size_t>(program.motionFieldNodeIndices.size(), maximumFields);
    std::vector<int> indices(program.motionFieldNodeIndices.begin(), program.motionFieldNodeIndices.begin() + ptrdiff_t(count));
    std::vector<Uuid> ids;
    ids.reserve(count);
    // An index outside the program still takes a place, with a default id, so that ids, indices,
    // widths and pipelines all stay lined up by field position.
    for (int index : indices)
        ids.push_back(index >= 0 && size_t(index) < program.nodeIDs.size() ? program.nodeIDs[size_t(index)] : Uuid());
    const int r = resolutionFor(program.fieldResolution, scale);
    const int asked = resolutionFor(program.fieldResolution);
    // Each field's step by its node's kind, and its width. A fluid's vortices
    // and pressure live at the scale of a few texels and a flock seeds its
    // birds texel by texel: with fewer texels either becomes another picture,
    // so they keep the asked resolution.
    fieldPipelines_.clear();
    std::vector<int> widths;
    widths.reserve(indices.size());
    for (int index : indices) {
        const bool known = index >= 0 && size_t(index) < program.nodes.size();
        const uint32_t kind = known ? program.nodes[size_t(index)].header[0] : 0;
        fieldPipelines_.push_back(known ? pipelineFor(kind) : pipeline_);
        widths.push_back(kind == uint32_t(CraftNodeKind::fluidField) || kind == uint32_t(CraftNodeKind::flock) ? asked
                                                                                                             : r);
    }
    // The pipelines were refreshed above even when the images are kept. On a match the images, the
    // current index and the accumulated time all carry on. After an incomplete build the stored
    // ids are empty, so a program with fields cannot match and is built again.
    if (ids == fieldNodeIDs_ && indices == fieldNodeIndices_ && r == resolution_ && fields_.size() == count) return;

    fieldNodeIndices_ = std::move(indices);
    currentIndex_ = 0;
    resolution_ = r;
    askedResolution_ = asked;
    accumulator_ = 0;
    // One block of zeros serves every field, as no width exceeds the asked one. A texel of four
    // half floats takes 8 bytes, so 512 by 288 needs 1,179,648 bytes; a narrower field reads only
    // the front of it, with its own row length.
    const std::vector<uint8_t> zeros(size_t(asked) * size_t(heightFor(asked)) * 8, 0);

    bool complete = true;
    std::vector<std::array<std::shared_ptr<gpu::Texture>, 2>> made(count);
    for (size_t f = 0; f < count; ++f) {
        const int w = widths[f], h = heightFor(w);
        std::array<std::shared_ptr<gpu::Texture>, 2> pair;
        try {
            for (int i = 0; i < 2; ++i) {
                auto descriptor = gpu::TextureDescriptor::texture2D(
                    gpu::PixelFormat::rgba16Float, uint32_t(w), uint32_t(h),
                    gpu::textureUsageShaderRead | gpu::textureUsageShaderWrite,
                    "Craft Physics Field " + std::to_string(f + 1) + (i == 0 ? " A" : " B"));
                pair[size_t(i)] = textureMaker_(device_, descriptor);
                if (!pair[size_t(i)]) break;
                // The first step reads image A before any pass has written it, so it must start
                // from known contents.
                device_.replaceRegion(*pair[size_t(i)], gpu::Region{{}, {uint32_t(w), uint32_t(h), 1}}, 0, zeros.data(),
                                      size_t(w) * 8);
            }
        } catch (const std::exception&) {
            // A failure costs only this field: its pair is dropped whole, since a step needs both
            // images, and the loop goes on to the next.
            pair = {};
        }
        if (pair[0] && pair[1])
            made[f] = std::move(pair);
        else
            complete = false;
    }
    fields_ = std::move(made);
    // A field that could not be made is tried again at the next configure.
    if (complete)
        fieldNodeIDs_ = std::move(ids);
    else
        fieldNodeIDs_.clear();
    // current_ still holds pointers to the previous images until it is rebuilt.
    refreshCurrent();
}

void CraftPhysicsFieldBank::refreshCurrent()
{
    current_.resize(fields_.size());
    // An empty pair puts a null pointer at its position rather than closing the gap.
    for (size_t f = 0; f < fields_.size(); ++f) current_[f] = fields_[f][size_t(currentIndex_)];
}

void CraftPhysicsFieldBank::step(const CraftFrameUniforms& uniforms, const std::shared_ptr<gpu::Buffer>& nodes,
                                 const std::shared_ptr<gpu::Buffer>& mappings, gpu::CommandBuffer& commandBuffer,
                                 double deltaTime)
{
    if (fields_.empty()) return;
    // A frame with an unusable time adds nothing, but the fraction already owed stays in the
    // accumulator.
    const double dt = std::isfinite(deltaTime) && deltaTime >= 0 && deltaTime <= longestFrame ? deltaTime : 0.0;
    accumulator_ += dt;
    // At 144 Hz a frame adds 6.94 ms: the first owes no step, the second brings 13.89 ms, runs one
    // and leaves 5.56 ms. The small allowance stops rounding from delaying a step that is due. A
    // frame of 0.25 s owes about 30.
    const int n = int(std::floor((accumulator_ + 1e-6) / stepSeconds));
    if (n < 1) return;
    // The allowance can count a step a moment early, which would leave a slightly negative
    // remainder.
    accumulator_ = std::max(accumulator_ - n * stepSeconds, 0.0);

    const gpu::Size3 group = pipeline_->threadgroupSize();   // the same in every kind's build
    const float elapsed = uniforms.time[0];
    try {
        auto compute = commandBuffer.makeComputeCommandEncoder("Craft Physics · Shared");
        compute.setComputePipelineState(prepare_);
        compute.setBytes(&uniforms, sizeof uniforms, 0);
        if (nodes) compute.setStorageBuffer(nodes, 0, nodes->length(), 1);
        if (mappings) compute.setStorageBuffer(mappings, 0, mappings->length(), 2);
        compute.setStorageBuffer(shared_, 0, shared_->length(), 3);
        compute.dispatchThreadgroups(gpu::Size3{1, 1, 1});
        // This pass writes shared_ as a storage buffer and the steps read it as a uniform buffer,
        // so the writes must be made visible to uniform reads before the first step.
        compute.memoryBarrier(gpu::barrierUniforms);
        compute.endEncoding();
    } catch (const std::logic_error&) {
        // The steps were already taken off the accumulator, so they are lost and not caught up in
        // a later frame.
        return;
    }
    // Steps are the outer loop because all fields share currentIndex_: each must have taken step k
    // before the images change roles.
    for (int k = 0; k < n; ++k) {
        for (size_t f = 0; f < fieldNodeIndices_.size() && f < fields_.size(); ++f) {
            const auto& pair = fields_[f];
            if (!pair[0] || !pair[1]) continue;
            try {
                auto compute = commandBuffer.makeComputeCommandEncoder(fieldLabels[f]);
                CraftFrameUniforms sub = uniforms;
                // Steps are spread back from the frame's time, less the remainder not yet
                // simulated. With elapsed 1.0, two steps and no remainder, they run at 0.9917 and
                // 1.0.
                sub.time[0] = float(double(elapsed) - (double(n - 1 - k) * stepSeconds + accumulator_));
                sub.time[1] = float(stepSeconds);
                sub.pass[0] = uint32_t(fieldNodeIndices_[f]);
                sub.pass[1] = uint32_t(askedResolution_);
                compute.setComputePipelineState(f < fieldPipelines_.size() ? fieldPipelines_[f] : pipeline_);
                compute.setImage(pair[size_t(currentIndex_)], 0, gpu::ImageAccess::read);
                compute.setImage(pair[size_t(1 - currentIndex_)], 1, gpu::ImageAccess::write);
                compute.setBytes(&sub, sizeof sub, 0);
                if (nodes) compute.setStorageBuffer(nodes, 0, nodes->length(), 1);
                if (mappings) compute.setStorageBuffer(mappings, 0, mappings->length(), 2);
                compute.setUniformBuffer(shared_, 0, shared_->length(), 3);
                compute.dispatchThreadsCompatibly(gpu::Size3{pair[0]->width(), pair[0]->height(), 1}, group);
                // The next step and the graph passes read what this one wrote.
                compute.memoryBarrier(gpu::barrierShaderImage | gpu::barrierTextureFetch);
                compute.endEncoding();
            } catch (const std::logic_error&) {
                return;   // no encoder: the rest of this frame's work is dropped
            }
        }
        // Flipped only after every field has written. If an encoder failed above, the index is
        // untouched and each pair still shows its last whole step.
        currentIndex_ = 1 - currentIndex_;
        refreshCurrent();
    }
}

} // namespace velorama
