// What the mesh, reef and moon-jelly vertex stages share: the vertex records
// of every animation frame, the flow field, the per-draw counts and the one
// camera the mesh layer draws through. Bindings match MeshDrawBinding in
// src/visuals/framework/MeshDrawConstants.h.
//
// Before including, a reef stage defines VRAMA_REEF_DRAW: its counts sit at
// bindings 2 and 3 where the animated meshes keep theirs at 3 and 4.

#include "vrama_procedural_uniforms.glsl"

// One 48-byte MeshVertex: std430 lays three vec4 out with no gaps.
struct MeshVertexRecord {
    vec4 position;
    vec4 normal;
    vec4 color;
};

// Frame 0's records, then frame 1's, and so on.
layout(std430, binding = 0) readonly buffer MeshVertices {
    MeshVertexRecord meshVertices[];
};

layout(binding = 0) uniform sampler2D flowTexture;   // velocity xy, warm and cool dye zw

#ifdef VRAMA_REEF_DRAW
layout(std140, binding = 2) uniform ReefDrawCounts {
    uvec4 reefCounts;   // vertex count, frame count, instances, kind
};
layout(std140, binding = 3) uniform ReefDrawShape {
    vec4 reefShape;     // cycle length, lowest y of the first frame
};
#else
layout(std140, binding = 3) uniform MeshAnimationCounts {
    uvec4 animationCounts;   // vertex count, frame count, instances, variant
};
layout(std140, binding = 4) uniform MeshAnimationTiming {
    vec4 animationTiming;    // cycle length
};
#endif

struct MeshSample {
    vec3 position;
    vec3 normal;
    vec4 color;
};

// Vertex `vertex` of an animation of `frames` frames cycling every `duration`
// seconds, blended linearly between the two frames around `time`; the last
// frame blends back into the first. Indices past the buffer read its last
// record instead of memory that is not ours.
MeshSample animatedVertex(uint vertex, uint vertexCount, uint frames, float duration, float time)
{
    uint count = max(vertexCount, 1u);
    uint frameCount = max(frames, 1u);
    uint last = uint(max(meshVertices.length(), 1)) - 1u;
    float cycle = duration > 0.0 ? fract(time / duration) : 0.0;
    float position = cycle * float(frameCount);
    uint first = min(uint(position), frameCount - 1u);
    uint second = (first + 1u) % frameCount;
    float blend = frameCount > 1u ? clamp(position - float(first), 0.0, 1.0) : 0.0;
    uint k = min(vertex, count - 1u);
    MeshVertexRecord a = meshVertices[min(first * count + k, last)];
    MeshVertexRecord b = meshVertices[min(second * count + k, last)];
    MeshSample s;
    s.position = mix(a.position.xyz, b.position.xyz, blend);
    s.normal = mix(a.normal.xyz, b.normal.xyz, blend);
    s.color = mix(a.color, b.color, blend);
    return s;
}

mat3 yawPitchRoll(float yaw, float pitch, float roll)
{
    float cy = cos(yaw), sy = sin(yaw), cp = cos(pitch), sp = sin(pitch), cr = cos(roll), sr = sin(roll);
    mat3 y = mat3(cy, 0.0, -sy, 0.0, 1.0, 0.0, sy, 0.0, cy);
    mat3 x = mat3(1.0, 0.0, 0.0, 0.0, cp, sp, 0.0, -sp, cp);
    mat3 z = mat3(cr, sr, 0.0, -sr, cr, 0.0, 0.0, 0.0, 1.0);
    return y * x * z;
}

// The camera: at the origin looking down -z, y up, about 60 degrees of
// vertical view; depth 0 at the near plane and 1 at the far one.
const float meshFocal = 1.7;
const float meshNear = 0.1;
const float meshFar = 60.0;

vec4 meshClipPosition(vec3 view)
{
    float distance = -view.z;
    return vec4(view.x * meshFocal / worldAspect(), view.y * meshFocal,
                meshFar / (meshFar - meshNear) * (distance - meshNear), distance);
}

// Where a view-space point lands on the target, as texture coordinates (row 0 on top).
vec2 meshScreenCoordinate(vec3 view)
{
    vec4 clip = meshClipPosition(view);
    vec2 ndc = clip.xy / max(clip.w, 1e-3);
    return vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
}

vec2 flowVelocityAt(vec2 screen)
{
    return textureLod(flowTexture, clamp(screen, vec2(0.0), vec2(1.0)), 0.0).xy;
}
