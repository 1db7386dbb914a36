#pragma once

// The GPU layer in one include, for renderers.
//
// Device            makes buffers, textures, samplers, libraries and pipelines (GlDevice, RecordingDevice)
// ShaderLibrary     GLSL 450 functions by `vrama_*` name from shaders/, specialised by defines
// CommandQueue      orders command buffers; completed handlers run in order after their fence
// CommandBuffer     render, compute and blit encoders; labels become GL debug groups
// Barrier           GL tracks no hazards: encode memoryBarrier() between a writer and its reader

#include "platform/gpu/BlitCommandEncoder.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/ComputeCommandEncoder.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/PipelineArchive.h"
#include "platform/gpu/PipelineDescriptors.h"
#include "platform/gpu/PipelineState.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/RenderCommandEncoder.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/SamplerState.h"
#include "platform/gpu/ShaderLibrary.h"
#include "platform/gpu/Texture.h"
