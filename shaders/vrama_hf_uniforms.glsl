// The uniform block of every vrama_hf_* function: 19 float lanes, then 4 lanes
// of unsigned integers (grid sizes and counts). The same std140 layout as the
// C++ HighFidelityUniforms, lane for lane. A function defines
// VRAMA_HF_UNIFORMS_BINDING (the buffer index its pass binds the block at)
// before including this file.
//
// Three fillers write the block, each with its own meaning for some lanes:
// a high-fidelity world (surfaceGrid.w, its particle count, above 0), the
// hybrid media of a procedural world (dynamics.w 25) and a scene-augmented
// world (anything else). time.w then picks the look within the filler.

#ifndef VRAMA_HF_UNIFORMS_BINDING
#define VRAMA_HF_UNIFORMS_BINDING 1
#endif

layout(std140, binding = VRAMA_HF_UNIFORMS_BINDING) uniform HighFidelityUniforms {
    vec4 hfTime;                    // 0: time or motion phase, step, level, look code
    vec4 hfBands;                   // 1
    vec4 hfPulses;                  // 2
    vec4 hfDrives;                  // 3: build, impact, release, arc progress
    vec4 hfView;                    // 4: aspect, 1 / aspect, marching level, history valid
    vec4 hfCameraPosition;          // 5
    vec4 hfCameraTarget;            // 6: xyz, w seed fraction
    vec4 hfPreviousCameraPosition;  // 7
    vec4 hfPreviousCameraTarget;    // 8: xyz, w the world's "scale" (0-1)
    vec4 hfMaterial;                // 9: material parameters or medium tint
    vec4 hfGlowResolve;             // 10
    vec4 hfDynamics;                // 11: filler-specific
    vec4 hfJourney;                 // 12
    vec4 hfEventTiming;             // 13: age, strength, z the drawn particle share (worlds)
    vec4 hfEventOrigin;             // 14
    vec4 hfSignatureCue;            // 15
    vec4 hfChapter;                 // 16
    vec4 hfPreviousDynamics;        // 17
    vec4 hfTarget;                  // 18
    uvec4 hfClothGrid;              // 19: columns, rows, columns x rows, iterations
    uvec4 hfSpatialGrid;            // 20
    uvec4 hfSurfaceGrid;            // 21: x, y, x x y, particle count
    uvec4 hfVolumeGrid;             // 22: x, y, z, force records
};

const int hfFillerWorld = 0;
const int hfFillerHybrid = 1;
const int hfFillerAugmented = 2;

int hfFiller()
{
    if (hfSurfaceGrid.w > 0u) return hfFillerWorld;
    if (abs(hfDynamics.w - 25.0) < 0.5) return hfFillerHybrid;
    return hfFillerAugmented;
}

int hfLook() { return int(hfTime.w + 0.5); }

// The world a high-fidelity scene function draws. Compiled for one world
// (VRAMA_STYLE, the world index) it keeps that world's code alone: a software
// rasteriser runs every side of a branch for every pixel, so each world
// would otherwise pay for all seven. Unspecialised, lane 0 w picks it.
#ifdef VRAMA_STYLE
int hfWorld() { return int(VRAMA_STYLE); }
#else
int hfWorld() { return hfLook(); }
#endif
float hfStep() { return clamp(hfTime.y, 0.0, 0.05); }

// How hard the music presses on a fabric world's cloth, motes and light:
// its "pressureResponse" (lane 9 w), about 1 at its default; 1 elsewhere.
float hfMusicalPressure()
{
    bool fabric = hfFiller() == hfFillerWorld && (hfWorld() == 0 || hfWorld() == 6);
    return fabric ? 1.4 * clamp(hfMaterial.w, 0.0, 1.0) : 1.0;
}
float hfSeed() { return fract(hfCameraTarget.w); }

// A high-fidelity world's common "scale" (lane 8 w, 0-1): the size of its
// features, 0.4 to 1.6 times their own with 1 at the default.
float hfSceneScale() { return 0.4 + 1.2 * clamp(hfPreviousCameraTarget.w, 0.0, 1.0); }

// The cell grid of the pass: the cloth grid, else the surface grid.
uvec2 hfCellGrid()
{
    uvec2 cloth = hfClothGrid.xy;
    return cloth.x * cloth.y > 0u ? cloth : max(hfSurfaceGrid.xy, uvec2(1u));
}

// Force records are three vec4: centre and radius, direction (or colour) and
// strength, behaviour. The count is volumeGrid.w, never more than the bound
// records, nor than the force bus's capacity (every filler writes at most that many).
const uint hfForceCapacity = 12u;
uint hfForceCount(uint boundVec4s) { return min(hfVolumeGrid.w, boundVec4s / 3u); }

float hfHash(vec2 p)
{
    p = fract(p * vec2(0.3183099, 0.3678794) + vec2(0.1, 0.7));
    p *= 17.0;
    return fract(p.x * p.y * (p.x + p.y));
}
