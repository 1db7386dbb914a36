#pragma once

// The state of one scene-mesh construction and the grid generators that fill
// it. Every generator samples one closed-form surface P(u, v) on a regular
// grid of columns × rows cells, appends (rows + 1)(columns + 1) vertices row by
// row, takes each normal from central differences (Dv × Du, so each surface
// keeps its own orientation), triangulates the grid and files the primitive:
// translucent when its material is 2, 4, 6, 8 or 11 (material 4 stays solid in
// the silk-current style), else solid.
//
// Limits are checked, not trusted: a grid count below 1, a material that is
// not a finite number in the 64-bit integer range, or a vertex count that
// would pass 2^32 throws GeneratedVisualBackendError::resourceAllocation
// "procedural world mesh", and the builder is then to be thrown away.
//
// Single-threaded value type; no seed, no clock, no global state.

#include "visuals/framework/Float3.h"
#include "visuals/framework/Float4.h"
#include "visuals/worlds/spatial/PWMeshRange.h"
#include "visuals/worlds/spatial/PWMeshVertex.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace velorama {

// The six values every vertex of one primitive carries besides its position,
// normal and u, v: colour (rgb and w), material (position.w), normal.w and detail.zw.
struct PWVertexValues {
    Float3 color;
    float colorW = 0.0f;
    float material = 0.0f;
    float normalW = 0.0f;
    float detailZ = 0.0f;
    float detailW = 0.0f;
};

// The surface of a rounded (cornerRadius > 0) or sharp box face; w is 0.
Float4 boxFacePoint(float u, float v, float cornerRadius, Float3 center, Float3 faceOffset, Float3 axisU,
                    Float3 axisV, Float3 size);

struct PWSceneMeshBuilder {
    int highDetail = 0;            // 1 chooses every generator's finer tessellation
    bool isSilkCurrent = false;    // style 11: material 4 is solid
    std::vector<PWMeshVertex> vertices;
    std::vector<uint32_t> solidIndices;
    std::vector<uint32_t> translucentIndices;
    std::vector<PWMeshRange> translucentParts;   // starts count within translucentIndices
    std::vector<PWMeshRange> solidParts;         // likewise within solidIndices; centre zero
    std::vector<Float4> botanicalCenters;

    PWSceneMeshBuilder() = default;
    PWSceneMeshBuilder(int64_t style, int highDetail);

    bool detailed() const { return highDetail > 0; }

    // Appends the whole composition of one world: styles 0...23 their own,
    // 2 and 19 the rain passage, every other value (negative ones too) that
    // of style 24.
    void buildStyle(int64_t style);

    // The integer material of a material argument (truncated toward zero);
    // throws for a non-finite argument or one outside the 64-bit range.
    static int64_t materialNumber(float material);

    // Files the primitive whose vertices were appended from `entryVertexCount`
    // on, with its own absolute `indices`.
    void addPrimitive(size_t entryVertexCount, std::vector<uint32_t> indices, float material);

    // The grid members. Each ends with the values common to its vertices.
    void appendTerrain(int64_t columns, int64_t rows, int64_t style, bool lowered, const PWVertexValues& values);
    void appendWaterPlane(int64_t columns, int64_t rows, const PWVertexValues& values);
    void appendCurtainWall(int64_t columns, int64_t rows, float phase, const PWVertexValues& values);
    void appendPassageFloor(int64_t columns, int64_t rows, int64_t style, float height, const PWVertexValues& values);
    void appendHull(int64_t columns, int64_t rows, float centerX, float centerZ, const PWVertexValues& values);
    void appendBoxFace(int64_t columns, int64_t rows, float cornerRadius, Float3 center, Float3 faceOffset,
                       Float3 axisU, Float3 axisV, Float3 size, const PWVertexValues& values);
    void appendCanalWater(int64_t columns, int64_t rows, const PWVertexValues& values);
    void appendUpperChannelWater(int64_t columns, int64_t rows, const PWVertexValues& values);
    void appendRoof(int64_t columns, int64_t rows, int64_t kind, float centerX, float width, float baseY,
                    float centerZ, const PWVertexValues& values);
    void appendLeaf(int64_t columns, int64_t rows, int64_t variant, Float3 base, float yaw,
                    const PWVertexValues& values);
    void appendPetal(int64_t columns, int64_t rows, float length, Float3 base, float yaw,
                     const PWVertexValues& values);
    void appendLoomThread(int64_t columns, int64_t rows, bool across, float offset, float index,
                          const PWVertexValues& values);
    void appendBloomPetal(int64_t columns, int64_t rows, float yaw, const PWVertexValues& values);
    void appendBlade(int64_t columns, int64_t rows, float height, float x, float yaw, float baseY, float z,
                     const PWVertexValues& values);
    void appendCeilingPlane(int64_t columns, int64_t rows, const PWVertexValues& values);
    void appendLavaRiver(int64_t columns, int64_t rows, const PWVertexValues& values);
    void appendDisc(int64_t columns, int64_t rows, float radius, float innerFraction, Float3 center, float tilt,
                    const PWVertexValues& values);
    void appendSilkCanopy(int64_t columns, int64_t rows, float phase, const PWVertexValues& values);
    void appendOrbitBand(int64_t columns, int64_t rows, float radius, float index, const PWVertexValues& values);
    void appendCurtainBand(int64_t columns, int64_t rows, int64_t layer, const PWVertexValues& values);
    void appendDeltaChannel(int64_t columns, int64_t rows, int64_t channel, float startZ, float lane,
                            const PWVertexValues& values);
    void appendFarPlane(int64_t columns, int64_t rows, const PWVertexValues& values);
    void appendReed(int64_t columns, int64_t rows, float height, float x, float yaw, float baseY, float z,
                    const PWVertexValues& values);
    // `surface` is called with u and v in 0...1 only; its w is ignored.
    void appendParametricSurface(int64_t columns, int64_t rows, const std::function<Float4(float, float)>& surface,
                                 const PWVertexValues& values);

    // A sphere scaled to `scale` half-extents about `center`; roughness above 0
    // adds layered noise, terraces and (fully from 1 up) a heptagonal outline.
    // Its grid normals point into the body.
    void appendRockForm(int64_t columns, int64_t rows, float seed, float roughness, Float3 center, Float3 scale,
                        const PWVertexValues& values);
    // A rock form tessellated by its largest half-extent.
    void appendSizedRockForm(Float3 center, Float3 scale, Float3 color, float material, float colorW, float normalW,
                             float roughness, float seed);
    // `count` hash-placed boulders alternating between the two sides of the valley.
    void appendScatteredRocks(int64_t style, int64_t count, bool tinted);

    // A tube of `radius` swept along `points` (xyz; at least two, no two
    // neighbours coinciding), thinned toward both ends by `taper` 0...1. Open
    // at the ends; normals point away from the path.
    void appendTube(const std::vector<Float4>& points, float radius, Float3 color, float material, float normalW,
                    float colorW, float detailZ, float detailW, float taper);

    // Three mounds and their flowers; `variant` is style 7's garden, else style 21's.
    void appendGarden(bool variant);

    // Styles 2 and 19: the passage between two rows of nine houses, with a
    // canal and boats (19) or a raised water channel (2), and two bridge arches.
    void appendRainPassage(int64_t style);

    // A composition's ground: the terrain (lowered under water when
    // `withWater`) and, with water, the translucent water plane.
    void appendGroundAndWater(int64_t style, bool withWater);
};

} // namespace velorama
