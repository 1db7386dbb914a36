#version 450 core
// The bright part of the frame, for the glow: what exceeds the threshold in
// brightness, with a soft knee so highlights do not switch on and off. Drawn
// into a half- or quarter-size target; the linear filter averages the texels
// under each output pixel, and four taps widen that to the whole footprint.

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

layout(binding = 0) uniform sampler2D source;

layout(std140, binding = 0) uniform Threshold { float threshold; };

vec3 brightPart(vec3 c)
{
    float brightness = max(c.r, max(c.g, c.b));
    float knee = max(threshold * 0.25, 1e-4);
    float soft = clamp(brightness - threshold + knee, 0.0, 2.0 * knee);
    soft = soft * soft / (4.0 * knee);
    float contribution = max(soft, brightness - threshold) / max(brightness, 1e-4);
    return c * contribution;
}

void main()
{
    vec2 texel = 1.0 / vec2(textureSize(source, 0));
    vec3 sum = vec3(0.0);
    sum += brightPart(max(texture(source, uv + texel * vec2(-0.5, -0.5)).rgb, 0.0));
    sum += brightPart(max(texture(source, uv + texel * vec2(0.5, -0.5)).rgb, 0.0));
    sum += brightPart(max(texture(source, uv + texel * vec2(-0.5, 0.5)).rgb, 0.0));
    sum += brightPart(max(texture(source, uv + texel * vec2(0.5, 0.5)).rgb, 0.0));
    color = vec4(sum * 0.25, 1.0);
}
