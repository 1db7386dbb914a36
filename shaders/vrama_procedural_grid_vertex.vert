#version 450 core
// The vertex stage of the flow-field worlds at the economy tier: the target
// covered by a grid of 16 × 9 cells (six vertices each, no vertex buffer)
// whose vertices sample the flow field at the 4 × 4 grid points about their
// cell and hand them on with where in the cell they lie (vrama_flow_grid.glsl;
// points beyond the target's edge repeat its edge), so the
// fragment stage blends the flow across the cell instead of filtering a
// texture at every pixel. A cell spans sixteen texels of the low field: the
// software rasteriser shades the 4 × 4 blocks along each cell's diagonal once
// for either triangle, a fifth more work at eight texels, and finer cells
// cost it more in triangles and doubly shaded blocks than they save. Texture
// coordinates (location 0) and scene coordinates (location 1) are those of
// the full-screen triangle. From location 19 it hands on the frame's values
// read from the lanes (vrama_procedural_frame.glsl), the same at every vertex.

#define VRAMA_LANES_INSTANCE
#include "vrama_procedural_uniforms.glsl"
#include "vrama_procedural_frame.glsl"

layout(binding = 0) uniform sampler2D flowTexture;

layout(location = 0) out vec2 uv;
layout(location = 1) out vec2 scenePosition;
layout(location = 2) flat out vec4 cellPoints[16];
layout(location = 18) out vec2 cellPoint;
layout(location = VRAMA_FRAME_LOCATION) flat out vec4 frameValues[VRAMA_FRAME_VALUES];

const ivec2 gridCells = ivec2(16, 9);

void main()
{
    const ivec2 corners[6] = ivec2[6](ivec2(0, 0), ivec2(1, 0), ivec2(0, 1), ivec2(0, 1), ivec2(1, 0), ivec2(1, 1));
    int cell = gl_VertexID / 6;
    ivec2 origin = ivec2(cell % gridCells.x, cell / gridCells.x);
    ivec2 corner = origin + corners[gl_VertexID % 6];
    uv = vec2(corner) / vec2(gridCells);
    scenePosition = vec2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
    gl_Position = vec4(scenePosition, 0.0, 1.0);
    for (int k = 0; k < 16; ++k)
        cellPoints[k] = textureLod(flowTexture, vec2(origin + ivec2((k & 3) - 1, (k >> 2) - 1)) / vec2(gridCells), 0.0);
    cellPoint = vec2(corners[gl_VertexID % 6]);
    frameValues[0] = vec4(worldTime(), kick(), beatFlash(), worldBandLight());
    frameValues[1] = bands();
    frameValues[2] = cueDrives();
    frameValues[3] = motionCamera();
    frameValues[4] = motionPhases();
    frameValues[5] = motionImpulses();
    frameValues[6] = vec4(worldAspect(), worldZoom(), onset(), activity());
    frameValues[7] = vec4(beatPhase(), barPhase(), worldAspect() / worldZoom(), 1.0 / worldZoom());
    frameValues[8] = levelLane();
    frameValues[9] = parameterLane();
    frameValues[10] = parameterLaneG();
    frameValues[11] = parameterLaneH();
}
