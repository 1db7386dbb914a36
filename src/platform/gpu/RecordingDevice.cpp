/*
 * Stands in for a GPU by turning command buffers into text and counters. The make functions hand
 * out objects with a null release queue and backend name 0, filling in a label where none was
 * given, because labels are how resources show up in the log. execute() walks the encoded passes,
 * translates each command into a line plus structured entries of a Pass, and appends the finished
 * passes to the log that passes() and passLabels() copy out. One mutex guards that log and the
 * list of made pipelines, while the counter for unnamed resources is atomic.
 */
#include "platform/gpu/RecordingDevice.h"

#include "platform/gpu/CommandBuffer.h"

#include <cstdio>
#include <cstring>

namespace velorama::gpu {

namespace {

// A null pointer is written as "none", so an empty binding still leaves an entry in the log.
std::string nameOf(const Texture* t) { return t ? t->label() : std::string("none"); }
std::string nameOf(const Buffer* b) { return b ? b->label() : std::string("none"); }
std::string nameOf(const SamplerState* s) { return s ? s->label() : std::string("none"); }

const char* primitiveName(PrimitiveType type)
{
    switch (type) {
    case PrimitiveType::point: return "point";
    case PrimitiveType::line: return "line";
    case PrimitiveType::lineStrip: return "lineStrip";
    case PrimitiveType::triangle: return "triangle";
    case PrimitiveType::triangleStrip: return "triangleStrip";
    }
    // Reached only by a value outside the listed enumerators.
    return "unknown";
}

// Merges a set of lambdas into one visitor by inheriting from each and exposing all their call
// operators. std::visit then picks the overload for the command type at hand, and a Command
// alternative that no lambda accepts fails to compile, so a new command type needs its own lambda
// in execute().
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace

RecordingDevice::RecordingDevice() : Device(DeviceLimits{}) {}

std::shared_ptr<Buffer> RecordingDevice::makeBuffer(size_t length, StorageMode mode, const void* bytes, std::string label)
{
    if (length == 0) throw GpuError("A buffer needs a length");
    // Buffers, textures and samplers draw from the same counter, so numbers do not restart per
    // kind: an unnamed buffer followed by an unnamed texture gives "buffer#1" and "texture#2".
    if (label.empty()) label = "buffer#" + std::to_string(++unnamed_);
    auto buffer = std::make_shared<Buffer>(nullptr, 0, length, mode, nullptr, std::move(label));
    // Initial bytes are kept only if the buffer has host contents; otherwise they are dropped
    // without an error.
    if (bytes && buffer->contents()) std::memcpy(buffer->contents(), bytes, length);
    return buffer;
}

std::shared_ptr<Texture> RecordingDevice::makeTexture(const TextureDescriptor& descriptor)
{
    // Validation comes before naming, so a rejected descriptor does not use up a number.
    validateTextureDescriptor(descriptor);
    TextureDescriptor named = descriptor;
    if (named.label.empty()) named.label = "texture#" + std::to_string(++unnamed_);
    return std::make_shared<Texture>(nullptr, 0, std::move(named));
}

std::shared_ptr<SamplerState> RecordingDevice::makeSamplerState(const SamplerDescriptor& descriptor)
{
    SamplerDescriptor named = descriptor;
    if (named.label.empty()) named.label = "sampler#" + std::to_string(++unnamed_);
    return std::make_shared<SamplerState>(nullptr, 0, std::move(named));
}

// Checks only that the functions are present and of the right stage. The fragment function may be
// missing, the vertex function may not. An empty label becomes the fragment function's name, or
// the vertex function's name without one.
std::shared_ptr<RenderPipelineState> RecordingDevice::makeRenderPipelineState(const RenderPipelineDescriptor& descriptor)
{
    if (!descriptor.vertexFunction || descriptor.vertexFunction->stage() != ShaderStage::vertex)
        throw GpuError("The pipeline " + descriptor.label + " needs a vertex function");
    if (descriptor.fragmentFunction && descriptor.fragmentFunction->stage() != ShaderStage::fragment)
        throw GpuError("The function " + descriptor.fragmentFunction->name() + " is not a fragment function");
    RenderPipelineDescriptor named = descriptor;
    if (named.label.empty())
        named.label = named.fragmentFunction ? named.fragmentFunction->name() : named.vertexFunction->name();
    {
        // The lock covers just the list, since a preparation may be making pipelines on another
        // thread. The label has to be copied here, before named is moved into the state below.
        std::lock_guard lock(mutex_);
        madePipelines_.push_back(named.label);
    }
    return std::make_shared<RenderPipelineState>(nullptr, 0, std::move(named), PipelineOrigin::recorded);
}

// Follows the same steps as the render variant, with the kernel's name as the fallback label. The
// group size does not depend on the function given, so threadExecutionWidth() is 16 and
// maxTotalThreadsPerThreadgroup() is 16 * 16 * 1 = 256 for all pipelines made here.
std::shared_ptr<ComputePipelineState> RecordingDevice::makeComputePipelineState(const ComputePipelineDescriptor& descriptor)
{
    if (!descriptor.computeFunction || descriptor.computeFunction->stage() != ShaderStage::compute)
        throw GpuError("The pipeline " + descriptor.label + " needs a compute function");
    ComputePipelineDescriptor named = descriptor;
    if (named.label.empty()) named.label = named.computeFunction->name();
    {
        std::lock_guard lock(mutex_);
        madePipelines_.push_back(named.label);
    }
    // Recorded kernels are taken to declare the system's usual 16 × 16 groups.
    return std::make_shared<ComputePipelineState>(nullptr, 0, std::move(named), Size3{16, 16, 1}, PipelineOrigin::recorded);
}

void RecordingDevice::writeBuffer(const Buffer& buffer, size_t offset, const void* bytes, size_t size)
{
    // Testing the offset first keeps the subtraction from wrapping, and comparing against the
    // remainder avoids an overflowing offset + size. For a length of 16 and an offset of 12, a
    // size of 4 passes and a size of 5 throws.
    if (offset > buffer.length() || size > buffer.length() - offset) throw GpuError("The write lies outside the buffer");
    if (buffer.contents()) std::memcpy(static_cast<std::byte*>(buffer.contents()) + offset, bytes, size);
}

// Returns zeros in the size a real read would have. Each level halves the extent, rounding down
// but not below 1: a 5 x 3 texture is 2 x 1 at level 1 and 1 x 1 at level 2.
std::vector<uint8_t> RecordingDevice::readPixels(const Texture& texture, uint32_t level)
{
    const size_t width = std::max(1u, texture.width() >> level);
    const size_t height = std::max(1u, texture.height() >> level);
    return std::vector<uint8_t>(width * height * pixelFormatInfo(texture.pixelFormat()).bytesPerPixel, 0);
}

// Translates the whole buffer into a local list without holding the lock, then appends it in one
// go. Passes of one command buffer therefore stay together in the log, and an exception during
// translation leaves the log untouched. The null fence fits waitForFence() and releaseFence(),
// which ignore their fence argument.
Device::Fence RecordingDevice::execute(const CommandBuffer& buffer)
{
    std::vector<Pass> recorded;
    for (const auto& encoded : buffer.passes()) {
        Pass pass;
        pass.kind = encoded.kind;
        pass.label = encoded.label;
        if (encoded.kind == PassKind::render) {
            const auto describe = [](const char* kind, const auto& attachment) {
                // Both tables are indexed by the numeric value of the action, so their order has
                // to follow the enumerators of the load and store actions; a new action needs an
                // entry here too.
                static constexpr const char* loads[] = {"dontCare", "load", "clear"};
                static constexpr const char* stores[] = {"dontCare", "store", "resolve", "storeAndResolve"};
                std::string line = std::string(kind) + " " + attachment.texture->label() + " "
                                 + loads[size_t(attachment.loadAction)] + " " + stores[size_t(attachment.storeAction)];
                // Lets one lambda serve attachment types with and without a resolveTexture member;
                // for a type lacking it, the branch is not instantiated.
                if constexpr (requires { attachment.resolveTexture; })
                    if (attachment.resolveTexture) line += " -> " + attachment.resolveTexture->label();
                return line;
            };
            // Slots without a texture are skipped, so positions in colorTargets are not attachment
            // indices: with slots 0 and 2 in use, slot 2 appears as entry 1.
            for (const auto& color : encoded.renderPass.colorAttachments)
                if (color.texture) {
                    pass.colorTargets.push_back(color.texture->label());
                    pass.attachments.push_back(describe("color", color));
                }
            pass.renderArea = encoded.renderPass.renderArea;
            if (const auto& depth = encoded.renderPass.depthAttachment; depth.texture) {
                pass.depthTarget = depth.texture->label();
                pass.attachments.push_back(describe("depth", depth));
            }
        }
        // Records a binding twice, as a text line in command order and as a structured Binding.
        // The text line is built first because the resource string is moved away afterwards.
        auto bind = [&pass](const char* kind, uint32_t index, std::string resource) {
            pass.commands.push_back(std::string(kind) + " " + std::to_string(index) + " " + resource);
            pass.bindings.push_back({kind, index, std::move(resource)});
        };
        for (const auto& command : encoded.commands) {
            // Each lambda appends exactly one line to pass.commands, directly or through bind, so
            // that list mirrors the encoded order; pipelines, bindings and the counters are
            // extracts of it.
            std::visit(Overloaded{
                           [&](const command::SetRenderPipeline& c) {
                               pass.pipelines.push_back(c.pipeline->label());
                               pass.commands.push_back("pipeline " + c.pipeline->label());
                           },
                           [&](const command::SetComputePipeline& c) {
                               pass.pipelines.push_back(c.pipeline->label());
                               pass.commands.push_back("pipeline " + c.pipeline->label());
                           },
                           [&](const command::SetVertexBuffer& c) { bind("vertexBuffer", c.index, nameOf(c.buffer)); },
                           [&](const command::SetUniformBuffer& c) { bind("uniformBuffer", c.index, nameOf(c.buffer)); },
                           [&](const command::SetStorageBuffer& c) { bind("storageBuffer", c.index, nameOf(c.buffer)); },
                           [&](const command::SetBytes& c) { bind(c.storage ? "storageBytes" : "bytes", c.index, std::to_string(c.size)); },
                           [&](const command::SetTexture& c) { bind("texture", c.index, nameOf(c.texture)); },
                           [&](const command::SetSampler& c) { bind("sampler", c.index, nameOf(c.sampler)); },
                           [&](const command::SetImage& c) { bind("image", c.index, nameOf(c.texture)); },
                           [&](const command::SetViewport& c) {
                               const auto& v = c.viewport;
                               char text[96];
                               // %g drops trailing zeros, so a full HD viewport reads "viewport 0
                               // 0 1920x1080".
                               std::snprintf(text, sizeof text, "viewport %g %g %gx%g", v.originX, v.originY, v.width, v.height);
                               pass.commands.push_back(text);
                           },
                           [&](const command::SetScissor&) { pass.commands.push_back("scissor"); },
                           [&](const command::SetCullMode&) { pass.commands.push_back("cullMode"); },
                           [&](const command::SetFrontFacing&) { pass.commands.push_back("frontFacing"); },
                           [&](const command::SetDepthStencil&) { pass.commands.push_back("depthStencil"); },
                           [&](const command::SetBlendColor&) { pass.commands.push_back("blendColor"); },
                           [&](const command::Draw& c) {
                               // Counts draw commands, not instances: 3 vertices drawn 10 times
                               // add 1 here and the line "draw triangle 3x10". The start vertex
                               // and base instance are not logged.
                               ++pass.draws;
                               pass.commands.push_back(std::string("draw ") + primitiveName(c.type) + " " +
                                                       std::to_string(c.vertexCount) + "x" + std::to_string(c.instanceCount));
                           },
                           [&](const command::DrawIndexed& c) {
                               ++pass.draws;
                               pass.commands.push_back(std::string("drawIndexed ") + primitiveName(c.type) + " " +
                                                       std::to_string(c.indexCount) + "x" + std::to_string(c.instanceCount));
                           },
                           [&](const command::Dispatch& c) {
                               ++pass.dispatches;
                               pass.commands.push_back("dispatch " + std::to_string(c.groupsX) + "x" + std::to_string(c.groupsY) +
                                                       "x" + std::to_string(c.groupsZ));
                           },
                           [&](const command::MemoryBarrier& c) { pass.commands.push_back("barrier " + std::to_string(c.barriers)); },
                           [&](const command::CopyBufferToBuffer& c) {
                               pass.commands.push_back("copy " + nameOf(c.source) + " -> " + nameOf(c.destination));
                           },
                           [&](const command::CopyTextureToTexture& c) {
                               pass.commands.push_back("copy " + nameOf(c.source) + " -> " + nameOf(c.destination));
                           },
                           [&](const command::CopyTextureToBuffer& c) {
                               pass.commands.push_back("copy " + nameOf(c.source) + " -> " + nameOf(c.destination));
                           },
                           [&](const command::FillBuffer& c) {
                               pass.commands.push_back("fill " + nameOf(c.buffer) + " " + std::to_string(c.size) + " with " +
                                                       std::to_string(c.value));
                           },
                           [&](const command::GenerateMipmaps& c) { pass.commands.push_back("mipmaps " + nameOf(c.texture)); },
                           [&](const command::Present& c) { pass.commands.push_back("present " + nameOf(c.texture)); },
                       },
                       command);
        }
        recorded.push_back(std::move(pass));
    }
    std::lock_guard lock(mutex_);
    for (auto& pass : recorded) passes_.push_back(std::move(pass));
    return nullptr;
}

// Returns a copy made under the lock, so the caller can walk it while further passes are executed.
std::vector<RecordingDevice::Pass> RecordingDevice::passes() const
{
    std::lock_guard lock(mutex_);
    return passes_;
}

std::vector<std::string> RecordingDevice::passLabels() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> labels;
    for (const auto& pass : passes_) labels.push_back(pass.label);
    return labels;
}

std::vector<std::string> RecordingDevice::madePipelines() const
{
    std::lock_guard lock(mutex_);
    return madePipelines_;
}

// Empties both lists but leaves the counter for unnamed resources running, so generated labels
// stay unique across a clear.
void RecordingDevice::clear()
{
    std::lock_guard lock(mutex_);
    passes_.clear();
    madePipelines_.clear();
}

} // namespace velorama::gpu
