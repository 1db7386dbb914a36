#pragma once

// Programs built in code for the Craft renderer's tests, and readers of what
// a command buffer recorded.

#include "craft/compiler/CraftCompiler.h"
#include "craft/model/CraftDocument.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace velorama::testing {

// A document of the given nodes, chained in order by the compiler's plan,
// with `edit` applied to each node before it goes in. Node ids (and so their
// hashes and colours) follow from their kind and position, so two documents
// of the same nodes draw alike.
template <class Edit = std::nullptr_t>
CraftDocument craftDocument(const std::vector<CraftNodeKind>& kinds, Edit edit = nullptr)
{
    CraftDocument document = CraftDocument::make();
    for (CraftNodeKind kind : kinds) {
        CraftNode node = CraftNode::make(kind);
        node.id = Uuid::nameBased("craft test node " + std::to_string(int(kind)) + "/" +
                                  std::to_string(document.nodes.size()));
        if constexpr (!std::is_same_v<Edit, std::nullptr_t>) edit(node);
        document.nodes.push_back(std::move(node));
    }
    return document;
}

inline CompiledCraftProgram compiled(const CraftDocument& document) { return craftCompiler::compile(document, 1); }

// A program of `count` motion field nodes made by hand, as the bank reads it.
inline CompiledCraftProgram fieldProgram(int count, int64_t resolution)
{
    CompiledCraftProgram program;
    program.fieldResolution = resolution;
    for (int i = 0; i < count; ++i) {
        CraftGPUNode node;
        node.header = {uint32_t(CraftNodeKind::flowField), uint32_t(i * 977), uint32_t(i + 1), 0};
        program.nodes.push_back(node);
        program.nodeIDs.push_back(Uuid::random());
        program.motionFieldNodeIndices.push_back(i);
    }
    return program;
}

inline std::vector<const gpu::EncodedPass*> passesLabelled(const gpu::CommandBuffer& buffer, const std::string& label)
{
    std::vector<const gpu::EncodedPass*> found;
    for (const auto& p : buffer.passes())
        if (p.label == label) found.push_back(&p);
    return found;
}

inline std::vector<std::string> passLabels(const gpu::CommandBuffer& buffer)
{
    std::vector<std::string> labels;
    for (const auto& p : buffer.passes()) labels.push_back(p.label);
    return labels;
}

template <typename T>
std::optional<T> bytesAt(const gpu::CommandBuffer& buffer, const gpu::EncodedPass& pass, uint32_t index)
{
    for (const auto& c : pass.commands)
        if (auto* b = std::get_if<gpu::command::SetBytes>(&c); b && b->index == index && b->size >= sizeof(T)) {
            T value;
            std::memcpy(&value, buffer.bytesArena().data() + b->arenaOffset, sizeof value);
            return value;
        }
    return std::nullopt;
}

// The texture bound at a binding point in a pass (the last one bound).
inline const gpu::Texture* textureAt(const gpu::EncodedPass& pass, uint32_t index)
{
    const gpu::Texture* found = nullptr;
    for (const auto& c : pass.commands)
        if (auto* t = std::get_if<gpu::command::SetTexture>(&c); t && t->index == index) found = t->texture;
    return found;
}

// The sampler bound at a binding point in a pass (the last one bound).
inline const gpu::SamplerState* samplerAt(const gpu::EncodedPass& pass, uint32_t index)
{
    const gpu::SamplerState* found = nullptr;
    for (const auto& c : pass.commands)
        if (auto* s = std::get_if<gpu::command::SetSampler>(&c); s && s->index == index) found = s->sampler;
    return found;
}

inline const gpu::Texture* imageAt(const gpu::EncodedPass& pass, uint32_t index)
{
    for (const auto& c : pass.commands)
        if (auto* t = std::get_if<gpu::command::SetImage>(&c); t && t->index == index) return t->texture;
    return nullptr;
}

} // namespace velorama::testing
