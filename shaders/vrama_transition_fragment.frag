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
layout(std140, binding = 2) uniform Kind { int kind; };
layout(std140, binding = 3) uniform Reveal { float revealPoint; };

float luma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

// 0 at the start, 0.6 at the reveal point, 1 at the end.
float arrivingShare(float p, float reveal)
{
    if (p <= reveal) return 0.6 * smoothstep(0.0, reveal, p);
    return 0.6 + 0.4 * smoothstep(reveal, 1.0, p);
}

// A disc of taps on a golden-angle spiral; radius in pixels.
vec3 defocus(sampler2D image, vec2 at, float radius)
{
    vec3 sharp = texture(image, at).rgb;
    if (radius < 0.5) return sharp;
    vec2 texel = 1.0 / vec2(textureSize(image, 0));
    vec3 sum = sharp;
    const int taps = 16;
    for (int i = 0; i < taps; ++i) {
        float angle = float(i) * 2.3999632;
        float r = sqrt((float(i) + 0.5) / float(taps)) * radius;
        sum += texture(image, at + vec2(cos(angle), sin(angle)) * r * texel).rgb;
    }
    return sum / float(taps + 1);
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
