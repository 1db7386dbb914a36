#version 450 core
// A translucent moon-jelly bell: the world behind it is read from the frame
// (as the reef pass left it) bent by the bell's normals, tinted by its
// colours and its picture, and the margin and grazing edges glow by the
// "bioluminescence" parameter, brighter on the kick and the beat. Blended
// over that frame by the pipeline.

#include "vrama_procedural_uniforms.glsl"

layout(binding = 16) uniform sampler2D snapshot;       // the world and the reef, this frame (the target)
layout(binding = 17) uniform sampler2D jellyPicture;

layout(location = 0) in vec3 viewNormal;
layout(location = 1) in vec3 viewPosition;
layout(location = 2) in vec4 vertexColor;
layout(location = 3) in vec2 bellCoordinate;
layout(location = 4) in float rimWeight;
layout(location = 5) flat in float jellyGlow;
layout(location = 0) out vec4 color;

void main()
{
    vec3 n = dot(viewNormal, viewNormal) > 1e-12 ? normalize(viewNormal) : vec3(0.0, 0.0, 1.0);
    if (!gl_FrontFacing) n = -n;
    vec3 toEye = normalize(-viewPosition);
    float facing = abs(dot(n, toEye));
    float grazing = clamp(1.0 - facing, 0.0, 1.0);
    float fresnel = grazing * grazing;

    // View y runs up, texture rows down.
    vec2 screen = gl_FragCoord.xy / vec2(max(textureSize(snapshot, 0), ivec2(1)));
    vec2 bend = vec2(n.x, -n.y) * (0.015 + 0.035 * fresnel) * (1.0 + 0.6 * kick());
    vec3 behind = texture(snapshot, screen + bend).rgb;

    // One mip level, the nearest: the rasteriser then reads four texels, not eight.
    vec3 picture = textureLod(jellyPicture, bellCoordinate, floor(textureQueryLod(jellyPicture, bellCoordinate).y + 0.5)).rgb;
    vec3 tint = mix(vec3(0.62, 0.78, 0.95), clamp(vertexColor.rgb, 0.0, 1.0), 0.55);
    float bio = clamp(lanes[24].w, 0.0, 1.5);   // "bioluminescence"
    vec4 b = bands();
    vec3 glowColor = mix(vec3(0.3, 0.85, 1.0), vec3(0.85, 0.45, 1.0), clamp(b.z, 0.0, 1.0) * 0.6);
    float rim = clamp(0.65 * clamp(rimWeight, 0.0, 1.0) + fresnel, 0.0, 1.0);
    float glow = bio * jellyGlow * rim * (0.55 + 0.8 * kick() + 0.35 * beatFlash() + 0.3 * b.w);

    vec3 body = behind * (0.7 + 0.3 * tint) + tint * 0.1 + picture * 0.4;
    vec3 rgb = body + glowColor * glow * 1.5;
    float alpha = clamp(0.35 + 0.4 * fresnel + 0.35 * glow + 0.2 * dot(picture, vec3(0.333)), 0.0, 0.95);
    color = vec4(rgb, alpha);
}
