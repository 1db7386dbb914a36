#pragma once

// How a journey model's draws feed the vertex stage: the model's vertex
// records (48 bytes: position, normal, then a colour whose x and y are the
// texture coordinate) at vertex buffer 0, one a vertex, and its instance
// records (96 bytes: the transform's four columns, colour, animation) at
// vertex buffer 2, one an instance. The shaders read them as attributes 0 to
// 2 and 3 to 8 (the transform takes 3 to 6): a software rasteriser fetches
// attributes for many vertices at once, where it reads storage one vertex at
// a time.

#include "platform/gpu/PipelineDescriptors.h"

namespace velorama::journey {

inline constexpr uint32_t modelVertexBuffer = 0;
inline constexpr uint32_t modelInstanceBuffer = 2;
inline constexpr uint32_t modelVertexStride = 48;

gpu::VertexDescriptor modelVertexLayout();

} // namespace velorama::journey
