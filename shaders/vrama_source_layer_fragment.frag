#version 450 core
// Lights a sourced part with its picture: a low sun from the upper left, a
// sky fill from above and a rim on the edges; the bands warm the light, an
// event in e flares the parts' edges. Distance fades the layer out, so the
// world behind it shows through the far field. The result is premultiplied
// by its alpha: grass blends over grass, the other parts stand opaque.

#include "vrama_source_layer.glsl"

layout(std140, binding = 16) uniform SourceLayerDrawFragment { SourceLayerRecord drawn; };
layout(binding = 16) uniform sampler2D picture;

layout(location = 0) in vec3 worldNormal;
layout(location = 1) in vec2 uv;
layout(location = 2) in float viewDepth;
layout(location = 3) in float heightInPart;
layout(location = 4) in float instanceShade;

layout(location = 0) out vec4 colour;

void main()
{
    vec3 bands = drawn.driveAndBands.yzw;
    float style = drawn.frame.y;
    float kind = drawn.part.y;
    vec3 albedo = texture(picture, uv).rgb * instanceShade;

    vec3 n = normalize(worldNormal);
    // The grass has no back: either side of a blade faces the light.
    if (kind == 1.0 && dot(n, vec3(0.0, 0.0, -1.0)) < 0.0) n = -n;
    vec3 sun = normalize(vec3(-0.5, 0.75, -0.45));
    float diffuse = max(dot(n, sun), 0.0);
    float sky = 0.5 + 0.5 * n.y;
    float rim = pow(1.0 - abs(n.z), 3.0);

    vec3 sunColour = vec3(1.0, 0.92, 0.8) * (0.9 + 0.6 * bands.x);
    vec3 fill = style == 6.0 ? vec3(0.5, 0.16, 0.05) : style == 4.0 ? vec3(0.35, 0.2, 0.5) : vec3(0.3, 0.38, 0.5);
    vec3 lit = albedo * (sunColour * diffuse + fill * sky * (0.55 + 0.4 * bands.y));
    float flare = clamp(drawn.event.x, 0.0, 4.0) * exp(-2.0 * max(drawn.event.y, 0.0));
    vec3 flareColour = style == 6.0 ? vec3(1.0, 0.45, 0.1) : vec3(0.7, 0.8, 1.0);
    lit += flareColour * rim * (0.15 + 0.35 * bands.z + flare);
    // Lava and the disc light the encounter rocks from below.
    if (style == 6.0 || style == 4.0) lit += fill * max(-n.y, 0.0) * (0.6 + bands.x);
    if (kind == 1.0) lit *= 0.55 + 0.45 * heightInPart;   // the roots lie in the blades' shade

    float fade = 1.0 - smoothstep(7.0, 12.0, viewDepth);
    float alpha = fade;
    colour = vec4(lit * alpha, alpha);
}
