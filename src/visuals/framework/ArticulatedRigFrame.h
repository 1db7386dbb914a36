#pragma once

// The creature rig of the particle worlds as the GPU reads it. Each frame the
// animator empties the frame (jointCount 0), writes the uniforms for the
// current creature style and appends joints; the joint list is uploaded as
// consecutive 32-byte records (at most 256, 8,192 bytes) and the uniforms go
// by value as one 32-byte block. The rig is drawn as jointCount instances, so
// stale joints past jointCount are uploaded but never drawn.
//
// The joint list is made once with its 256 entries and rewritten in place.
// Main thread only.

#include "visuals/framework/Float4.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velorama {

struct ArticulatedRigJoint {
    Float4 startAndRadius;   // segment start x, y, z; radius in w
    Float4 endAndWeight;     // segment end x, y, z; weight in w

    bool operator==(const ArticulatedRigJoint&) const = default;
};
static_assert(sizeof(ArticulatedRigJoint) == 32);

struct alignas(16) ArticulatedRigUniforms {
    std::array<uint32_t, 4> counts{};   // set by the animator for the creature style
    Float4 controls;                    // set by the animator for the creature style

    bool operator==(const ArticulatedRigUniforms&) const = default;
};
static_assert(sizeof(ArticulatedRigUniforms) == 32);
static_assert(offsetof(ArticulatedRigUniforms, controls) == 16);

class ArticulatedRigFrame {
public:
    static constexpr int64_t capacity = 256;

    std::array<ArticulatedRigJoint, capacity> joints{};
    ArticulatedRigUniforms uniforms;
    int64_t jointCount = 0;

    // Starts a frame: jointCount 0, the old joints left in place.
    void beginFrame() { jointCount = 0; }
    // Writes joint number jointCount; false (and nothing written) once 256 are written.
    bool append(const ArticulatedRigJoint& joint)
    {
        if (jointCount < 0 || jointCount >= capacity) return false;
        joints[size_t(jointCount)] = joint;
        ++jointCount;
        return true;
    }
    // The bytes the upload copies: the written joints, at most 8,192 bytes.
    std::span<const std::byte> jointBytes() const
    {
        const int64_t count = jointCount < 0 ? 0 : (jointCount > capacity ? capacity : jointCount);
        return std::as_bytes(std::span(joints.data(), size_t(count)));
    }
};

} // namespace velorama
