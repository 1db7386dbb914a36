#pragma once

// A Craft renderer's program state on the GPU side: the node, mapping and
// route buffers (64, 128 and 128 records), rotated through an upload pool
// every frame so the CPU never writes a buffer an unfinished frame still
// reads, and the runtime mapping state smoothed on the CPU every frame.
//
// Main thread only. Steady-state frames allocate nothing.

#include "craft/compiler/CompiledCraftProgram.h"
#include "craft/model/CraftAuditionSnapshot.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velorama {

class CraftPhysicsFieldBank;
class VisualGPUUploadPool;

namespace gpu {
class Buffer;
class CommandBuffer;
class Device;
}

class CraftProgramBuffers {
public:
    static constexpr size_t nodeCapacity = 64;
    static constexpr size_t mappingCapacity = 128;
    static constexpr size_t connectionCapacity = 128;

    // Throws gpu::GpuError when the buffers cannot be made.
    explicit CraftProgramBuffers(gpu::Device& device);
    ~CraftProgramBuffers();
    CraftProgramBuffers(const CraftProgramBuffers&) = delete;
    CraftProgramBuffers& operator=(const CraftProgramBuffers&) = delete;

    // Whether a program's records fit the buffers.
    static bool fits(const CompiledCraftProgram& program);

    // Takes on a program: copies its nodes and routes, resets the runtime
    // mappings (random states from each mapping's seed, else its id) and
    // configures the field bank. A program beyond the capacities is refused:
    // false, and nothing changes.
    bool load(const CompiledCraftProgram& program, CraftPhysicsFieldBank* fields);

    // Replaces each buffer by a pooled copy lent to this frame's command
    // buffer. False, keeping the old buffers, when any copy cannot be made:
    // the frame is then dropped.
    bool rotate(gpu::CommandBuffer& commandBuffer);

    // Copies evaluated node records (at most the capacity; more are refused).
    bool writeNodes(std::span<const CraftGPUNode> nodes);

    // Smooths every mapping toward its source at `seconds` over a frame of
    // `deltaTime` and writes the mapping buffer. Does nothing while the
    // runtime mappings and the program's differ in number.
    void updateMappings(const CompiledCraftProgram& program, const CraftAuditionSnapshot& audition, double deltaTime,
                        double seconds);

    const std::shared_ptr<gpu::Buffer>& nodeBuffer() const { return nodes_; }
    const std::shared_ptr<gpu::Buffer>& mappingBuffer() const { return mappings_; }
    const std::shared_ptr<gpu::Buffer>& connectionBuffer() const { return connections_; }
    const std::vector<CraftGPUMapping>& runtimeMappings() const { return runtimeMappings_; }
    const std::vector<float>& smoothedValues() const { return smoothed_; }
    const std::vector<uint64_t>& randomStates() const { return randomStates_; }

private:
    gpu::Device& device_;
    std::unique_ptr<VisualGPUUploadPool> pool_;
    std::shared_ptr<gpu::Buffer> nodes_;
    std::shared_ptr<gpu::Buffer> mappings_;
    std::shared_ptr<gpu::Buffer> connections_;
    std::vector<CraftGPUMapping> runtimeMappings_;
    std::vector<float> smoothed_;
    std::vector<uint64_t> randomStates_;
};

} // namespace velorama
