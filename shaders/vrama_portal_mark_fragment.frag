#version 450 core
// The wordmark's portal: halo, ring with two glows, counter-rotating inner ring
// and three sparks, composited bottom to top into premultiplied colour. Lengths
// are in points, measured from the texture's centre (y pointing down); a blur
// of radius r is a Gaussian of deviation r / 2.

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

layout(std140, binding = 0) uniform PortalMark {
    vec4 frame;   // texture side, diameter, phase, points per pixel
    vec4 halo;    // width, blur, opacity, scale
    vec4 ring;    // width, highlight glow opacity, highlight glow blur, accent glow opacity
    vec4 ring2;   // accent glow blur, inner width, inner scale, inner blur
    vec4 look;    // saturation, inner colour count
    vec4 outerColors[5];
    vec4 innerColors[5];
    vec4 accent;
    vec4 accentHighlight;
};

const float PI = 3.14159265358979;

// Close enough to erf for soft edges (within 0.02), at the cost of one inverse square root.
float erfApprox(float x)
{
    float x2 = x * x;
    return x * inversesqrt(x2 + 0.7853982 / (1.0 + 0.924 * x2));
}

// How much of a band [inner, outer] along r shows after a Gaussian blur of sigma.
float band(float r, float inner, float outer, float sigma)
{
    float s = max(sigma, 1e-4) * 1.41421356;
    return clamp(0.5 * (erfApprox((outer - r) / s) - erfApprox((inner - r) / s)), 0.0, 1.0);
}

// An angular gradient starting at angle 0, its colours spread evenly, turned by
// `turns`; `angle` is the point's angle in turns.
vec4 angular(float angle, float turns, bool outer, int count)
{
    float t = fract(angle - turns);
    float position = t * float(count - 1);
    int i = min(int(floor(position)), count - 2);
    float f = position - float(i);
    vec4 a = outer ? outerColors[i] : innerColors[i];
    vec4 b = outer ? outerColors[i + 1] : innerColors[i + 1];
    vec4 premultipliedA = vec4(a.rgb * a.a, a.a);
    vec4 premultipliedB = vec4(b.rgb * b.a, b.a);
    return mix(premultipliedA, premultipliedB, f);
}

vec4 over(vec4 top, vec4 below) { return top + below * (1.0 - top.a); }

void main()
{
    float side = frame.x;
    float d = frame.y;
    float phase = frame.z;
    float pixel = frame.w;
    float aa = 0.5 * pixel;
    vec2 p = (uv - 0.5) * side;
    float r = length(p);
    float radius = 0.5 * d;

    vec4 result = vec4(0.0);
    // Past the halo's blur there is nothing to draw.
    if (r > radius * halo.w + 0.5 * halo.x * halo.w + 1.5 * halo.y * halo.w + 2.0 * pixel) {
        color = result;
        return;
    }
    float angle = atan(p.y, p.x) / (2.0 * PI);
    vec4 outerColor = angular(angle, phase, true, 5);

    // Halo: the outer gradient, wide and blurred, breathing with the phase.
    float haloRadius = radius * halo.w;
    float haloHalf = 0.5 * halo.x * halo.w;
    float haloCover = band(r, haloRadius - haloHalf, haloRadius + haloHalf, max(0.5 * halo.y * halo.w, aa));
    result = over(outerColor * haloCover * halo.z, result);

    // Ring with its accent glow beneath and highlight glow above that.
    float ringHalf = 0.5 * ring.x;
    float accentGlow = band(r, radius - ringHalf, radius + ringHalf, max(0.5 * ring2.x, aa)) * ring.w;
    result = over(vec4(accent.rgb, 1.0) * accentGlow, result);
    float highlightGlow = band(r, radius - ringHalf, radius + ringHalf, max(0.5 * ring.z, aa)) * ring.y;
    result = over(vec4(accentHighlight.rgb, 1.0) * highlightGlow, result);
    float ringCover = band(r, radius - ringHalf, radius + ringHalf, aa);
    result = over(outerColor * ringCover, result);

    // Inner ring: scaled in, turning the other way a little slower.
    float innerRadius = radius * ring2.z;
    float innerHalf = 0.5 * ring2.y * ring2.z;
    float innerCover = band(r, innerRadius - innerHalf, innerRadius + innerHalf, max(0.5 * ring2.w, aa));
    result = over(angular(angle, phase * -280.0 / 360.0, false, int(look.y)) * innerCover, result);

    // Three sparks riding just inside the ring.
    for (int k = 0; k < 3; ++k) {
        float h = (k == 0 ? 0.085 : 0.052) * d;
        float theta = 2.0 * PI * phase + float(k) * 2.0 * PI / 3.0 + 0.13 * sin(4.0 * PI * phase + float(k));
        vec2 centre = vec2(cos(theta), sin(theta)) * (0.46 + 0.014 * float(k)) * d;
        float rho = length(p - centre);
        if (rho > 0.5 * h + 4.0 * pixel + 0.016 * d) continue;
        float g = rho / (0.58 * h);
        vec3 tint = k == 1 ? accent.rgb : accentHighlight.rgb;
        vec4 fill = g < 0.5 ? vec4(mix(vec3(1.0), tint, g / 0.5), 1.0)
                            : vec4(tint, 1.0) * clamp(1.0 - (g - 0.5) / 0.5, 0.0, 1.0);
        float blur = k == 0 ? aa : max(0.5 * 0.008 * d, aa);
        float inside = band(rho, -1.0, 0.5 * h, blur);
        float opacity = k == 0 ? 0.88 : 0.58;
        result = over(fill * inside * opacity, result);
    }

    // Saturation on the straight colour, then back to premultiplied.
    if (result.a > 1e-5 && look.x != 1.0) {
        vec3 straight = result.rgb / result.a;
        float luma = dot(straight, vec3(0.2126, 0.7152, 0.0722));
        straight = clamp(mix(vec3(luma), straight, look.x), 0.0, 1.0);
        result.rgb = straight * result.a;
    }
    color = result;
}
