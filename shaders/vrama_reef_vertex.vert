#version 450 core
// The reef garden on the sand: every copy of a piece stands at a hashed place
// beside the swimmers' lane and slides past as the camera swims on, growing
// out of the sand in the distance so nothing pops in. Seaweed (kinds 1 to 3)
// sways with the flow field, the bass and the mids, the corals barely, the
// rock not at all.

#define VRAMA_REEF_DRAW
#include "vrama_mesh_layer.glsl"

layout(location = 0) out vec3 viewNormal;
layout(location = 1) out vec3 viewPosition;
layout(location = 2) out vec4 vertexColor;
layout(location = 3) out vec2 pictureCoordinate;
layout(location = 4) out float tipWeight;   // 0 at the foot, 1 at the top of a strand
layout(location = 5) flat out uint pieceKind;
layout(location = 6) out float fog;   // the blue of the water with distance

const float sandLevel = -1.8;
const float gardenDepth = 26.0;

void main()
{
    uint kind = reefCounts.w;
    float time = worldTime();
    float seed = float(kind) * 17.31 + float(gl_InstanceID) * 1.618;
    bool seaweed = kind >= 1u && kind <= 3u;
    float scale = seaweed ? 0.5 : kind == 6u ? 0.8 : kind == 7u ? 0.45 : 0.9;
    float sway = seaweed ? 1.0 : kind == 6u ? 0.0 : 0.12;
    scale *= 0.8 + 0.4 * hash11(seed + 5.7);

    float side = hash11(seed + 3.1) < 0.5 ? -1.0 : 1.0;
    float x = side * (1.3 + 9.0 * hash11(seed + 9.2));
    // One copy per slot of the garden's depth, in instance order, so every
    // draw runs near to far (bar one wrap) and the depth test rejects what
    // lies behind before it is shaded and stored in all four samples.
    float slots = float(max(reefCounts.z, 1u));
    float slot = (float(gl_InstanceID) + 0.5 + 0.8 * (hash11(seed + 1.9) - 0.5)) / slots;
    float distance = 2.0 + mod(slot * gardenDepth - 0.55 * time, gardenDepth);
    vec3 foot = vec3(x, sandLevel, -distance);

    // Copies beside the view, and at lower geometry detail part of every kind
    // but the brain coral (more than half the seaweed and stones, half the corals),
    // collapse to a point outside the clip volume: the software rasteriser
    // then spends nothing on them. Every covered pixel costs four samples.
    float detail = clamp((detailScale() - 0.35) / 0.65, 0.0, 1.0);
    float keep = mix(seaweed || kind == 6u ? 0.4 : kind == 7u ? 1.0 : 0.5, 1.0, detail);
    bool beside = abs(x) > distance * worldAspect() / meshFocal + 2.5 * scale + 0.5;
    // Copies rise out of the sand as they come near. At full detail all at the
    // garden's far end; at lower detail each at a distance of its own, down to
    // ten units, so the far garden thins out without a copy popping in: there,
    // small and in the fog, a copy costs the rasteriser its triangles and
    // shows little. One not yet risen collapses with the others.
    float emerge = mix(mix(10.0, gardenDepth, hash11(seed + 13.7)), gardenDepth, detail);
    float grow = 1.0 - smoothstep(emerge - 4.0, emerge + 1.5, distance);
    if (beside || hash11(seed + 11.3) > keep || grow <= 0.0) {
        viewNormal = vec3(0.0, 1.0, 0.0);
        viewPosition = vec3(0.0);
        vertexColor = vec4(0.0);
        pictureCoordinate = vec2(0.0);
        tipWeight = 0.0;
        pieceKind = kind;
        fog = 0.0;
        gl_Position = vec4(0.0, 0.0, 2.0, 1.0);
        return;
    }

    MeshSample s = animatedVertex(uint(gl_VertexID), reefCounts.x, reefCounts.y, reefShape.x,
                                  time + hash11(seed) * reefShape.x);
    float lowest = reefShape.y;
    vec3 p = s.position;
    p.y -= lowest;   // the first frame's foot stands on the sand
    float rise = max(p.y, 0.0);

    // Clamped so the mesh layer can bound the pixels the reef reaches (meshFlowReach).
    vec2 flow = clamp(flowVelocityAt(meshScreenCoordinate(foot + vec3(0.0, 1.0, 0.0))), vec2(-0.5), vec2(0.5));
    vec4 b = bands();
    float bend = sway * rise * rise * 0.09;
    float wave = sin(1.3 * time + seed + rise * 0.9) * (0.35 + 0.8 * b.x + 0.4 * b.y);
    p.x += bend * (wave + 2.0 * flow.x);
    p.z += bend * (0.4 * cos(0.9 * time + seed + rise * 0.7) + 2.0 * flow.y);

    mat3 turn = yawPitchRoll(6.2831853 * hash11(seed + 7.3), 0.0, 0.0);
    vec3 view = foot + turn * (p * scale * grow);

    viewPosition = view;
    viewNormal = turn * s.normal;
    vertexColor = s.color;
    // The brain coral wears its own picture around it; every other piece the sand's, laid from above.
    pictureCoordinate = kind == 7u ? vec2(atan(s.position.z, s.position.x) * 0.159155 + 0.5, s.position.y * 0.25 + 0.5)
                                   : view.xz * 0.35;
    tipWeight = clamp(rise * 0.3, 0.0, 1.0);
    pieceKind = kind;
    // Smooth over a triangle, so it is reckoned at the corners.
    fog = 1.0 - exp(-0.075 * max(-view.z - 2.0, 0.0));
    gl_Position = meshClipPosition(view);
}
