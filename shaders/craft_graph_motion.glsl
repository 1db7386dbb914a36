// The motion a graph pass's pixel moves with: the stateful fields'
// velocities plus every force field's push, at p in the target's unit square.
// The force fields come from the vertex stage (craft_vertex); include after
// craft_frame.glsl, in a fragment stage.

layout(location = 11) flat in uvec2 forceCounts;
layout(location = 12) flat in vec4 forceShape[craftFlatForces];
layout(location = 20) flat in vec4 forceStrength[craftFlatForces / 4];

// A build for one pass knows how many motion fields are bound and how many
// force fields there are, so its pixels sample no empty field and its loops
// have a fixed count: the software rasteriser runs a loop's body at least
// once for all its pixels, even when the count is 0 for every one of them.
#ifdef VRAMA_STYLE
const uint boundFields = (VRAMA_STYLE >> 4u) & 7u;
const uint forceFields = (VRAMA_STYLE >> 8u) & 15u;
const uint flatForces = min(forceFields, craftFlatForces);
const bool forcesBeyondFlat = forceFields > craftFlatForces;
#else
const uint boundFields = 4u;
#define flatForces forceCounts.x
const bool forcesBeyondFlat = true;
#endif

// The first force fields come flat from the vertex stage; only a program with
// more than those reads the rest from the records here.
vec2 forcePush(vec2 p)
{
    vec2 push = vec2(0.0);
    for (uint i = 0u; i < flatForces; ++i)
        push += craftForcePush(p, aspect(), forceShape[i], forceStrength[i / 4u][i % 4u]);
    if (!forcesBeyondFlat) return push;
    const uint count = min(craftCounts.x, 64u);
    for (uint i = forceCounts.y; i < count; ++i) {
        if (craftNodes[i].header.x != craftKindForce) continue;
        const vec4 lanes = craftNodes[i].parametersA;
        push += craftForcePush(p, aspect(), craftForceShape(lanes, craftNodes[i].parametersB), (lanes.x - 0.5) * 0.2);
    }
    return push;
}

// Unbound fields are the empty texture, which adds nothing.
vec2 motionHere(vec2 p)
{
    vec2 v = vec2(0.0);
    if (boundFields > 0u) v = texture(craftField0, p).xy;
    if (boundFields > 1u) v += texture(craftField1, p).xy;
    if (boundFields > 2u) v += texture(craftField2, p).xy;
    if (boundFields > 3u) v += texture(craftField3, p).xy;
    return clamp(v * 0.05, vec2(-0.25), vec2(0.25)) + forcePush(p);
}
