// The economy tier's finish of a world frame: the trails over the previous
// frame, both glows from the one eighth-size bloom, the haze and the
// highlight roll-off. Shared by the post-processing's own economy pass and by
// the output's grade pass that finishes an economy frame itself, so the two
// give the same picture. The textures and numbers come in as arguments: each
// pass binds them where its own layout has room, and the output's pass works
// out the ones that hold for the whole frame once, in its vertex stage. The
// previous frame and the glow arrive in vrama_economy_store.glsl's 8-bit form.

#include "vrama_economy_store.glsl"

float economyLuminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

// The highlight preservation as the roll-off's knee.
float economyKnee(float preservation) { return clamp(preservation, 0.05, 0.99); }

vec3 economyRollOff(vec3 c, float knee)
{
    // Identity below the knee; above it a shoulder of slope 1 at the knee that approaches 1.
    float room = 1.0 - knee;
    vec3 over = max(c - knee, 0.0);
    return min(c, vec3(knee)) + room * over / (over + room);
}

// The scene's texel under the pixel at `uv`: the scene has the target's size,
// so this is what a filtered read at the pixel's centre gives, without the filtering.
vec3 economyScene(sampler2D scene, vec2 uv)
{
    return texelFetch(scene, ivec2(uv * vec2(textureSize(scene, 0))), 0).rgb;
}

// How much of the previous frame the trails keep.
float economyTrailAmount(float trails) { return clamp(trails, 0.0, 0.98); }

// The trails: where this pixel's light was a frame ago is
// (dot(carryX.xy, uv) + carryX.z, dot(carryY.xy, uv) + carryY.z), the
// feedback pass's zoom and turn about the centre; `amount` is
// economyTrailAmount's.
vec3 economyTrailed(sampler2D previousFrame, vec3 current, vec2 uv, float amount, vec3 carryX, vec3 carryY)
{
    vec2 source = vec2(dot(carryX.xy, uv) + carryX.z, dot(carryY.xy, uv) + carryY.z);
    // The bilinear read done by hand, in light rather than in the stored
    // form (vrama_economy_store.glsl): with the 8-bit write, still cheaper
    // than a half-float history read by one filtered read.
    ivec2 last = textureSize(previousFrame, 0) - 1;
    vec2 at = source * vec2(last + 1) - 0.5;
    vec2 f = fract(at);
    ivec2 lo = clamp(ivec2(floor(at)), ivec2(0), last), hi = min(lo + 1, last);
    vec3 g00 = economyHistoryDecode(texelFetch(previousFrame, lo, 0).rgb);
    vec3 g10 = economyHistoryDecode(texelFetch(previousFrame, ivec2(hi.x, lo.y), 0).rgb);
    vec3 g01 = economyHistoryDecode(texelFetch(previousFrame, ivec2(lo.x, hi.y), 0).rgb);
    vec3 g11 = economyHistoryDecode(texelFetch(previousFrame, hi, 0).rgb);
    vec3 ghost = mix(mix(g00, g10, f.x), mix(g01, g11, f.x), f.y);
    vec2 inside = step(vec2(0.0), source) * step(source, vec2(1.0));
    ghost *= inside.x * inside.y;
    // A history nothing has written yet may hold anything: without trails it
    // is never mixed in. Chosen, not branched, as the rasteriser
    // would run both sides.
    return amount > 0.0 ? mix(current, max(current, ghost), amount) : current;
}

// The glow's strengths as the finish takes them: x both glows together, y the
// wide glow times the atmospheric spread (grade.z), the haze in the shadows.
vec2 economyGlow(float bloomStrength, float wideBloomStrength, vec4 grade)
{
    return vec2(bloomStrength + wideBloomStrength, wideBloomStrength * grade.z * 0.35);
}

// The finished colour of a trailed picture, `glow` being the stored bloom
// under the pixel, `strengths` economyGlow's and `knee` economyKnee's.
vec3 economyFinish(vec3 mixed, vec3 storedGlow, vec2 strengths, float knee)
{
    vec3 glow = economyGlowDecode(storedGlow);
    vec3 c = max(mixed, 0.0) + glow * strengths.x;
    float shadow = 1.0 - clamp(economyLuminance(c), 0.0, 1.0);
    c += glow * (strengths.y * shadow);
    return economyRollOff(c, knee);
}
