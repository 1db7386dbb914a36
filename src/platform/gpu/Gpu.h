#pragma once

// The GPU layer in one include, for renderers.
//
// Device            makes buffers, textures, samplers, libraries and pipelines (GlDevice, RecordingDevice)
// ShaderLibrary     GLSL 450 functions by `vrama_*` name from shaders/, specialised by defines
// CommandQueue      orders command buffers; completed handlers run in order after their fence
// CommandBuffer     render, compute and blit encoders; labels become GL debug groups
// Barrier           GL tracks no hazards: encode memoryBarrier() between a writer and its reader
//
// Binding indices. GL gives each resource kind one set of binding points shared by
// all stages of a program; encoders bind by that GL binding. A renderer whose
// vertex and fragment stages both read resources maps its per-stage slots with
// vertexBinding(n) = n and fragmentBinding(n) = 16 + n (GpuTypes.h), and its GLSL
// declares the same numbers; vertex functions therefore bind below 16. A pipeline
// whose vertex function reads nothing (the full-screen triangle) may keep its
// fragment resources at plain indices, as the shipped shaders do. Compute kernels
// use plain indices. Every pass starts with nothing bound.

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
