// The economy tier's finish of a world frame: the trails over the previous
// frame, both glows from the one quarter-size bloom, the haze and the
// highlight roll-off. Shared by the post-processing's own economy pass and by
// the output's grade pass that finishes an economy frame itself, so the two
// give the same picture. The textures and numbers come in as arguments: each
// pass binds them where its own layout has room.

float economyLuminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

vec3 economyRollOff(vec3 c, float knee)
{
    // Identity below the knee; above it a shoulder of slope 1 at the knee that approaches 1.
    knee = clamp(knee, 0.05, 0.99);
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

// The trails: where this pixel's light was a frame ago is
// (dot(carryX.xy, uv) + carryX.z, dot(carryY.xy, uv) + carryY.z), the
// feedback pass's zoom and turn about the centre.
vec3 economyTrailed(sampler2D previousFrame, vec3 current, vec2 uv, float trails, vec4 carryX, vec4 carryY)
{
    float amount = clamp(trails, 0.0, 0.98);
    // A history nothing has written yet may hold anything, even NaN.
    if (amount <= 0.0) return current;
    vec2 source = vec2(dot(carryX.xy, uv) + carryX.z, dot(carryY.xy, uv) + carryY.z);
    vec3 ghost = texture(previousFrame, source).rgb;
    vec2 inside = step(vec2(0.0), source) * step(source, vec2(1.0));
    ghost *= inside.x * inside.y;
    return mix(current, max(current, ghost), amount);
}

// The finished colour of a trailed picture, `glow` being the bloom under the
// pixel; the wide glow is that same bloom at the wide strength. grade.z is the
// atmospheric spread, grade.w the highlight preservation.
vec3 economyFinish(vec3 mixed, vec3 glow, float bloomStrength, float wideBloomStrength, vec4 grade)
{
    vec3 c = max(mixed, 0.0);
    vec3 wide = glow * wideBloomStrength;
    c += glow * bloomStrength + wide;
    float shadow = 1.0 - clamp(economyLuminance(c), 0.0, 1.0);
    c += wide * grade.z * 0.35 * shadow;
    return economyRollOff(c, grade.w);
}
