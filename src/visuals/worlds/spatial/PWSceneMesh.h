#pragma once

// The static triangle mesh of one procedural world, built once on the CPU and
// copied into two shared GPU buffers: every PWMeshVertex ("Procedural world
// surfaces") and the 32-bit indices ("Procedural world topology"), solid
// primitives first, then the translucent ones (then the translucent ones'
// coarse forms, below). Each translucent primitive is
// also listed with its absolute index span, bounding-box centre and material,
// so the transparency layers can sort it; the botanical centres travel with
// the mesh for the particle pass.
//
// So that a pass can leave out what it cannot show, the solid triangles are
// also laid out in chunks of at most `chunkTriangles` triangles in a third
// buffer ("Procedural world solid topology in chunks"), each chunk with the box
// of its vertices: a large or long primitive split into compact pieces, small
// neighbouring primitives gathered while their box stays within `chunkSide`.
// Drawing every chunk draws the solid range's triangles, each once. Each
// translucent primitive is cut the same way into pieces, for their boxes
// alone (a translucent primitive is drawn as one, in its place in the order).
//
// For views whose pixels are coarser than its triangles (a far chunk at the
// economy tier), each solid chunk is also given coarse forms where they pay,
// one for each of `coarseCells`, each kept only where it has at most 60% of
// the triangles of the next finer form the chunk has:
// its corners gathered into cells of that size (SourcedMeshCoarsening's
// rule; corners of different materials or primitive details never meet, so
// no plant is pulled towards its neighbour's spring), its collapsed triangles
// dropped. The coarse form's vertices are copies appended to the surfaces in
// the order it first uses them, so a software rasteriser, which runs the
// vertex stage over the span of records a draw names, shades only those; its
// indices follow the chunks' in the chunked list. No corner moves by a cell
// or more, so the chunk's box holds it. Each translucent primitive is given
// coarse forms by the same rule, their indices after the translucent range,
// their vertices after the solid chunks' copies: a primitive is then drawn
// whole or in one of them, still in its place in the order.
//
// Immutable once made; shared by every backend that draws the same world.

#include "platform/gpu/Buffer.h"
#include "platform/gpu/Device.h"
#include "visuals/framework/Float4.h"
#include "visuals/worlds/spatial/PWMeshChunk.h"
#include "visuals/worlds/spatial/PWMeshRange.h"
#include "visuals/worlds/spatial/PWSceneMeshBuilder.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace velorama {

class PWSceneMesh {
public:
    static constexpr int64_t chunkTriangles = 1024;
    static constexpr float chunkSide = 12.0f;
    static constexpr std::array<float, PWMeshChunk::coarseLevels> coarseCells{0.1f, 0.3f, 0.9f};

    // Builds the composition of `style` (every value outside 0...23 builds
    // style 24) at high detail when `highDetail` is above 0, and copies it.
    PWSceneMesh(gpu::Device& device, int64_t style, int highDetail);
    // Copies a finished construction into GPU buffers. Throws
    // GeneratedVisualBackendError::resourceAllocation "procedural world mesh"
    // when it holds no vertex or the device refuses a buffer.
    PWSceneMesh(gpu::Device& device, const PWSceneMeshBuilder& builder);
    PWSceneMesh(const PWSceneMesh&) = delete;
    PWSceneMesh& operator=(const PWSceneMesh&) = delete;

    const std::shared_ptr<gpu::Buffer>& vertices() const { return vertices_; }
    const std::shared_ptr<gpu::Buffer>& indices() const { return indices_; }
    const PWMeshRange& solid() const { return solid_; }
    const PWMeshRange& translucent() const { return translucent_; }
    const std::vector<PWMeshRange>& translucentParts() const { return translucentParts_; }
    const std::vector<Float4>& botanicalCenters() const { return botanicalCenters_; }
    // The solid triangles in chunks; a chunk's start and count are positions in
    // `chunkedSolidIndices`, the chunks one after another cover it.
    const std::vector<PWMeshChunk>& solidChunks() const { return solidChunks_; }
    const std::shared_ptr<gpu::Buffer>& chunkedSolidIndices() const { return chunkedSolidIndices_; }
    // Where the pieces of a translucent primitive are: the primitive's
    // absolute start and count as in translucentParts, and its pieces in
    // translucentChunks (those chunks' spans name no buffer).
    struct TranslucentPieces {
        int64_t start = 0;
        int64_t count = 0;
        size_t first = 0;
        size_t pieces = 0;
        // The primitive's coarse forms (as a solid chunk's, for coarseCells),
        // as spans of `indices`, after the translucent range.
        std::array<PWMeshChunk::Span, PWMeshChunk::coarseLevels> coarse{};
    };
    // One element per element of translucentParts, in the same order.
    const std::vector<TranslucentPieces>& translucentPieces() const { return translucentPieces_; }
    const std::vector<PWMeshChunk>& translucentChunks() const { return translucentChunks_; }

private:
    std::shared_ptr<gpu::Buffer> vertices_;
    std::shared_ptr<gpu::Buffer> indices_;
    PWMeshRange solid_;
    PWMeshRange translucent_;
    std::vector<PWMeshRange> translucentParts_;
    std::vector<Float4> botanicalCenters_;
    std::vector<PWMeshChunk> solidChunks_;
    std::shared_ptr<gpu::Buffer> chunkedSolidIndices_;
    std::vector<TranslucentPieces> translucentPieces_;
    std::vector<PWMeshChunk> translucentChunks_;
};

} // namespace velorama
