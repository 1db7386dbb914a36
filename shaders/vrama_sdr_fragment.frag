#version 450 core
// The finished extended-range frame as an SDR picture. The target is an sRGB
// format with sRGB writes on, so this writes linear light and the target
// encodes it exactly once (linear 0.5 becomes code 188).
//
// Light up to 1 passes unchanged, so the SDR picture matches the
// extended-range one wherever it can. Above 1, clipping each channel on its
// own would shift hues (a bright orange turning yellow) and flatten every
// highlight to the same value: instead the colour is scaled back under 1 by
// its brightest channel and the excess brightness blends it toward white along
// a soft shoulder, so brighter still reads brighter.

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

layout(binding = 0) uniform sampler2D edrFrame;

vec3 shoulder(vec3 c)
{
    float peak = max(max(c.r, c.g), c.b);
    if (peak <= 1.0) return c;
    vec3 hue = c / peak;
    // 0 at 1, one half at 3, toward 1 for very bright light; continuous with the
    // identity below, and each channel only grows as the light does.
    float toWhite = (peak - 1.0) / (peak + 1.0);
    return mix(hue, vec3(1.0), toWhite);
}

void main()
{
    vec3 c = texture(edrFrame, uv).rgb;
    // A broken value upstream must not become a bright speck on every screen.
    if (any(isnan(c)) || any(isinf(c))) c = vec3(0.0);
    c = shoulder(max(c, vec3(0.0)));
    color = vec4(c, 1.0);
}
