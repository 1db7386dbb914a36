/*
 * Keeps a program's node, mapping and connection records in buffers the CPU writes and the GPU
 * reads, along with the smoothing and random state of each mapping. In a frame rotate() comes
 * first, so that load(), updateMappings() and writeNodes() write into that frame's copies, which
 * the getters then hand out for binding. load() sets up the arrays that run parallel to the
 * program's mappings, and updateMappings() advances them by index.
 */
#include "craft/renderer/CraftProgramBuffers.h"

#include "craft/compiler/CraftMappingRuntime.h"
#include "craft/renderer/CraftPhysicsFieldBank.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/Device.h"
#include "visuals/framework/VisualGPUUploadPool.h"

#include <cstring>

namespace velorama {

CraftProgramBuffers::CraftProgramBuffers(gpu::Device& device)
    : device_(device), pool_(std::make_unique<VisualGPUUploadPool>(device))
{
    nodes_ = device.makeBuffer(nodeCapacity * sizeof(CraftGPUNode), gpu::StorageMode::shared, nullptr, "Craft Nodes");
    mappings_ = device.makeBuffer(mappingCapacity * sizeof(CraftGPUMapping), gpu::StorageMode::shared, nullptr,
                                  "Craft Mappings");
    connections_ = device.makeBuffer(connectionCapacity * sizeof(CraftGPUConnection), gpu::StorageMode::shared,
                                     nullptr, "Craft Connections");
    // Mapped memory is checked as well, because every later write goes through contents() without
    // a test.
    if (!nodes_ || !mappings_ || !connections_ || !nodes_->contents() || !mappings_->contents() ||
        !connections_->contents())
        throw gpu::GpuError("The GPU could not allocate the Craft program buffers.");
    // Later writes cover only the records a program has, so the rest of each buffer needs defined
    // contents from the start.
    std::memset(nodes_->contents(), 0, nodes_->length());
    std::memset(mappings_->contents(), 0, mappings_->length());
    std::memset(connections_->contents(), 0, connections_->length());
    // fits() holds every program to this many mappings, so filling these arrays in load() never
    // reallocates.
    runtimeMappings_.reserve(mappingCapacity);
    smoothed_.reserve(mappingCapacity);
    randomStates_.reserve(mappingCapacity);
}

CraftProgramBuffers::~CraftProgramBuffers() = default;

bool CraftProgramBuffers::fits(const CompiledCraftProgram& program)
{
    // The authored and compiled mappings must match one to one, since updateMappings() reads both
    // with the same index.
    return program.nodes.size() <= nodeCapacity && program.mappings.size() <= mappingCapacity &&
           program.connections.size() <= connectionCapacity &&
           program.authoredMappings.size() == program.mappings.size();
}

bool CraftProgramBuffers::load(const CompiledCraftProgram& program, CraftPhysicsFieldBank* fields)
{
    if (!fits(program)) return false;
    writeNodes(program.nodes);
    runtimeMappings_.assign(program.mappings.begin(), program.mappings.end());
    // Smoothing restarts from zero, so no value of the previous program carries over.
    smoothed_.assign(program.mappings.size(), 0.0f);
    randomStates_.clear();
    for (const auto& mapping : program.authoredMappings) randomStates_.push_back(craftMapping::randomState(mapping));
    if (!program.connections.empty())
        std::memcpy(connections_->contents(), program.connections.data(),
                    program.connections.size() * sizeof(CraftGPUConnection));
    if (fields) fields->configure(program);
    return true;
}

bool CraftProgramBuffers::rotate(gpu::CommandBuffer& commandBuffer)
{
    // All three copies are made before any member changes, so a failure cannot leave new nodes
    // beside old mappings.
    auto nodes = pool_->upload(*nodes_, commandBuffer);
    auto mappings = pool_->upload(*mappings_, commandBuffer);
    auto connections = pool_->upload(*connections_, commandBuffer);
    if (!nodes || !mappings || !connections) return false;
    nodes_ = std::move(nodes);
    mappings_ = std::move(mappings);
    connections_ = std::move(connections);
    return true;
}

bool CraftProgramBuffers::writeNodes(std::span<const CraftGPUNode> nodes)
{
    if (nodes.size() > nodeCapacity) return false;
    if (!nodes.empty()) std::memcpy(nodes_->contents(), nodes.data(), nodes.size_bytes());
    return true;
}

void CraftProgramBuffers::updateMappings(const CompiledCraftProgram& program, const CraftAuditionSnapshot& audition,
                                         double deltaTime, double seconds)
{
    const size_t count = runtimeMappings_.size();
    // Beyond a mismatch of programs, this keeps every index below in range, including those into
    // the authored mappings and the mapped buffer.
    if (count != program.mappings.size() || count > program.authoredMappings.size() || count > mappingCapacity) return;
    for (size_t i = 0; i < count; ++i) {
        const float random = craftMapping::randomValue(randomStates_[i], seconds);
        const float target = craftMapping::sourceValue(program.authoredMappings[i], seconds, random, audition);
        const CraftGPUMapping& compiled = program.mappings[i];
        // The envelope times come from the compiled record and the running value from smoothed_,
        // because the runtime record is overwritten just below.
        smoothed_[i] = craftMapping::smoothingStep(smoothed_[i], target, compiled.envelope[0], compiled.envelope[1],
                                                   deltaTime);
        // Copied whole each frame, then only the fourth envelope lane is replaced: that lane
        // carries the smoothed value to the GPU.
        runtimeMappings_[i] = compiled;
        runtimeMappings_[i].envelope[3] = smoothed_[i];
    }
    if (count) std::memcpy(mappings_->contents(), runtimeMappings_.data(), count * sizeof(CraftGPUMapping));
}

} // namespace velorama
