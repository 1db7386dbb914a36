#version 450 core
// A reef piece under deep water: its colours (or the brain coral's picture),
// lit from the surface with drifting caustics on the upward faces, seaweed
// tips glowing faintly with the highs, fading into the blue with distance.

#include "vrama_procedural_uniforms.glsl"
#include "vrama_folded_wave.glsl"

layout(binding = 16) uniform sampler2D piecePicture;   // the piece's own picture, or the sand

layout(location = 0) in vec3 viewNormal;
layout(location = 1) in vec3 viewPosition;
layout(location = 2) in vec4 vertexColor;
layout(location = 3) in vec2 pictureCoordinate;
layout(location = 4) in float tipWeight;
layout(location = 5) flat in uint pieceKind;
layout(location = 6) in float fog;
layout(location = 0) out vec4 color;

float caustics(vec2 p, float time)
{
    vec2 q = p * 1.9 + vec2(0.3 * time, 0.17 * time);
    float c = wave(q.x + wave(q.y * 1.3 + time)) + wave(q.y * 1.1 + wave(q.x * 0.9 - time * 0.8));
    float k = clamp(1.0 - abs(c) * 0.6, 0.0, 1.0);
    k *= k;
    k *= k;
    return k * k;
}

void main()
{
    vec3 n = dot(viewNormal, viewNormal) > 1e-12 ? normalize(viewNormal) : vec3(0.0, 1.0, 0.0);
    if (!gl_FrontFacing) n = -n;
    vec3 toEye = normalize(-viewPosition);
    float time = worldTime();
    vec4 b = bands();

    // One mip level, the nearest: the rasteriser then reads four texels, not eight.
    vec3 picture = textureLod(piecePicture, pictureCoordinate, floor(textureQueryLod(piecePicture, pictureCoordinate).y + 0.5)).rgb;
    vec3 base = clamp(vertexColor.rgb, 0.0, 1.0);
    vec3 albedo = pieceKind == 7u ? picture * (0.55 + 0.45 * base) : base * (0.55 + 0.7 * picture);

    const vec3 sun = normalize(vec3(0.2, 1.0, 0.3));
    float lightFromAbove = max(dot(n, sun), 0.0);
    float shimmer = n.y > 0.0 ? caustics(viewPosition.xz * 0.8, time) * smoothstep(0.0, 0.6, n.y) : 0.0;
    float edge = clamp(1.0 - dot(n, toEye), 0.0, 1.0);
    float rim = edge * edge * edge;
    vec3 water = vec3(0.02, 0.1, 0.16);
    float fill = 0.5 + 0.5 * n.y;
    vec3 rgb = albedo * (vec3(0.12, 0.24, 0.3) * (0.6 + fill) + vec3(0.45, 0.65, 0.7) * lightFromAbove + vec3(0.6, 0.85, 0.9) * shimmer * 0.8)
             + vec3(0.1, 0.35, 0.45) * rim * 0.3;
    bool seaweed = pieceKind >= 1u && pieceKind <= 3u;
    // Clamped: with multisampling a varying is read at the pixel centre, which can lie past the triangle.
    float tip = clamp(tipWeight, 0.0, 1.0);
    if (seaweed) rgb += vec3(0.15, 0.9, 0.6) * tip * tip * tip * (0.1 + 0.5 * b.z + 0.3 * kick());

    color = vec4(mix(rgb, water, clamp(fog, 0.0, 1.0)), 1.0);
}
