#version 450 core
// Mixes the departing picture into the arriving world at the internal size.
//   0 crossfade          a straight blend
//   1 additive dissolve  both pictures added, so the change swells in light
//   2 blur dissolve      the departing picture melts out of focus while the
//                        arriving one comes into it
// From the reveal point on the arriving picture has the larger share; at
// progress 0 only the departing and at 1 only the arriving picture shows. With
// flash safety on, the additive swell is held to a quarter over the brighter
// of the two pictures instead of up to double.

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

layout(binding = 0) uniform sampler2D departing;
layout(binding = 1) uniform sampler2D arriving;

layout(std140, binding = 0) uniform Progress { float progress; };
layout(std140, binding = 1) uniform FlashSafety { int flashSafety; };
layout(std140, binding = 3) uniform Reveal { float revealPoint; };

// The kind is fixed when the function is compiled (VRAMA_STYLE, 0 … 2): a
// software rasteriser runs every branch for every pixel, and the blur's 26
// reads would slow every crossfade. Compiled without one, it is the crossfade.
#ifdef VRAMA_STYLE
const int kind = int(VRAMA_STYLE);
#else
const int kind = 0;
#endif

float luma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

// 0 at the start, 0.6 at the reveal point, 1 at the end.
float arrivingShare(float p, float reveal)
{
    if (p <= reveal) return 0.6 * smoothstep(0.0, reveal, p);
    return 0.6 + 0.4 * smoothstep(reveal, 1.0, p);
}

// A disc of taps on a golden-angle spiral (unit radius, denser toward the
// middle); radius in pixels.
const vec2 discTaps[12] = vec2[12](
    vec2(0.20412, 0.00000), vec2(-0.26070, 0.23882), vec2(0.03990, -0.45469),
    vec2(0.32859, 0.42859), vec2(-0.60301, -0.10666), vec2(0.57122, -0.36337),
    vec2(-0.19106, 0.71075), vec2(-0.36438, -0.70159), vec2(0.79056, 0.28871),
    vec2(-0.82244, 0.33949), vec2(0.39647, -0.84724), vec2(0.29298, 0.93407));

vec3 defocus(sampler2D image, vec2 at, float radius)
{
    vec3 sharp = texture(image, at).rgb;
    if (radius < 0.5) return sharp;
    vec2 spread = radius / vec2(textureSize(image, 0));
    vec3 sum = sharp;
    for (int i = 0; i < 12; ++i) sum += texture(image, at + discTaps[i] * spread).rgb;
    return sum / 13.0;
}

void main()
{
    float p = isnan(progress) ? 1.0 : clamp(progress, 0.0, 1.0);
    float reveal = isnan(revealPoint) ? 0.5 : clamp(revealPoint, 0.05, 0.95);
    float share = arrivingShare(p, reveal);
    vec3 from = texture(departing, uv).rgb;
    vec3 to = texture(arriving, uv).rgb;
    vec3 c;

    if (kind == 1) {
        float toWeight = smoothstep(0.0, reveal, p);
        float fromWeight = 1.0 - smoothstep(reveal * 0.5, 1.0, p);
        c = from * fromWeight + to * toWeight;
        if (flashSafety != 0) {
            float ceiling = 1.25 * max(luma(from), luma(to)) + 0.02;
            float l = luma(c);
            if (l > ceiling) c *= ceiling / l;
        }
    } else if (kind == 2) {
        ivec2 size = textureSize(departing, 0);
        float maxRadius = 0.02 * float(max(size.x, size.y));
        vec3 melting = defocus(departing, uv, maxRadius * smoothstep(0.0, 1.0, p));
        vec3 focusing = defocus(arriving, uv, maxRadius * (1.0 - smoothstep(0.0, 1.0, p)));
        c = mix(melting, focusing, share);
    } else {
        c = mix(from, to, share);
    }
    color = vec4(c, 1.0);
}
