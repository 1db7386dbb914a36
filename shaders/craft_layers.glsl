// The layers that draw over their input picture at each pixel (particles,
// ribbons, procedural geometry) and the blending of a layer over what lies
// below, as one pass draws each and as a run of them drawn in one pass lays
// them in turn. Each works from the pixel's point, its motion, its node's
// mapped lanes A, its place (the node's x and y, then by kind: an emitter's
// life lane, the geometry's rotation as cosine and sine) and its colour with
// the state's exposure gain in w; emitters from the node's hash seed too. Include after
// craft_frame.glsl and craft_lanes.glsl, in a fragment stage.

// Blending of a layer over what lies below (premultiplied layer colour).

vec3 blendModes(vec3 below, vec3 layer, uint mode)
{
    if (mode == 1u) return below + layer;
    if (mode == 2u) return 1.0 - (1.0 - clamp(below, 0.0, 1.0)) * (1.0 - clamp(layer, 0.0, 1.0));
    if (mode == 3u) return below * layer;
    if (mode == 4u) {
        const vec3 b = clamp(below, 0.0, 1.0);
        return mix(2.0 * b * layer, 1.0 - 2.0 * (1.0 - b) * (1.0 - clamp(layer, 0.0, 1.0)), step(0.5, b));
    }
    if (mode == 5u) return abs(below - layer);
    return layer;
}

vec4 over(vec4 below, vec3 layer, float alpha, uint mode)
{
    const vec3 blended = blendModes(below.rgb, layer, mode);
    return vec4(mix(below.rgb, blended, clamp(alpha, 0.0, 1.0)), max(below.a, alpha));
}

// Particles: a cloud around the emitter (amount, size, speed, spread; the
// life lane is in the place), each particle in a cell of a field that drifts
// outward from the emitter and upward, found by a search of the cells around
// the pixel.
vec4 craftParticles(vec4 below, vec2 at, vec2 motion, vec4 lanes, vec4 place, uint seed, vec4 colour)
{
    const float amount = clamp(lanes.x * craftDetail(), 0.0, 1.0);
    const float size = clamp(lanes.y, 0.02, 1.0);
    const float speed = lanes.z * craftMotionScale();

    const float life = max(place.z, 0.05) * 4.0;
    const vec2 emitter = place.xy;
    const float t = craftTime.x;

    const float cell = mix(0.012, 0.06, size);
    vec2 p = (at - emitter) * vec2(aspect(), 1.0) - motion * 0.5;
    p.y += t * speed * 0.15;
    const vec2 base = floor(p / cell);
    // A particle sits 0.2 to 0.8 of a cell into its own and reaches at most
    // 0.43 × 1.6 of a cell, so a pixel lies in reach only of its own cell's
    // and the nearer neighbours' along each axis (the farther ones are at
    // least 0.7 of a cell away): four cells rather than nine.
    const vec2 first = base - step(p / cell - base, vec2(0.5));
    const float bass = min(craftBands.x, 2.5);   // the drives run 0 to 1
    float glow = 0.0;
    for (int y = 0; y <= 1; ++y) {
        for (int x = 0; x <= 1; ++x) {
            const vec2 c = first + vec2(x, y);
            const uvec2 id = uvec2(ivec2(c) + ivec2(100000));
            if (craftHash2(id, seed) > amount) continue;
            const float phase = fract(t / life + craftHash2(id, seed ^ 0x51u));
            const vec2 jitter = vec2(craftHash2(id, seed ^ 0xA3u), craftHash2(id, seed ^ 0x3Cu));
            const vec2 centre = (c + 0.2 + 0.6 * jitter) * cell;
            const float swell = craftSinPi01(phase);   // a particle grows and fades over its life
            const float r = cell * (0.18 + 0.25 * size) * (0.6 + 0.4 * bass) * swell;
            const float d = length(p - centre);
            glow += smoothstep(r, r * 0.35, d) * swell;
        }
    }
    // The spread bounds the cloud around the emitter (the drift is undone).
    const vec2 fromEmitter = (at - emitter) * vec2(aspect(), 1.0);
    const float spread = clamp(lanes.w, 0.05, 1.0);
    glow *= smoothstep(craftParticleCloudReach(lanes), spread * 0.45, length(fromEmitter));
    const float alpha = clamp(glow, 0.0, 1.0) * min(craftIntensity(), 1.0);
    return over(below, colour.rgb * colour.w * (0.8 + 0.6 * craftRhythm.x), alpha, 1u);
}

// Whether a particle cloud (its lanes A, at the place's x and y) may reach
// the point: what the gates of the emitters' passes mark.
bool craftParticlesMayReach(vec2 at, vec4 lanes, vec4 place)
{
    const vec2 fromEmitter = (at - place.xy) * vec2(aspect(), 1.0);
    return length(fromEmitter) < craftParticleCloudReach(lanes) * 1.01 + 1e-3;
}

// Ribbons: bands across the picture, each a hashed wave drifting with time
// (amount, width, speed, curl; the life lane is in the place).
vec4 craftRibbons(vec4 below, vec2 at, vec2 motion, vec4 lanes, vec4 place, uint seed, vec4 colour)
{
    const float amount = clamp(lanes.x * craftDetail(), 0.0, 1.0);
    const float width = mix(0.002, 0.02, clamp(lanes.y, 0.0, 1.0));
    const float speed = lanes.z * craftMotionScale();
    const float curl = lanes.w;
    const float life = max(place.z, 0.05) * 5.0;
    const float t = craftTime.x;

    vec2 p = (at - place.xy) * vec2(aspect(), 1.0) - motion * 0.5;
    const float spacing = 0.06;
    const float band = floor(p.y / spacing);
    float glow = 0.0;
    for (int k = -1; k <= 1; ++k) {
        const float b = band + float(k);
        const uint id = uint(int(b) + 100000);
        if (craftHash(id ^ seed) > amount) continue;
        const float phase = craftHash(id ^ seed ^ 0x77u) * 6.2831853;
        const float frequency = 3.0 + 6.0 * craftHash(id ^ seed ^ 0x19u);
        const float centre = (b + 0.5) * spacing +
                             curl * 0.05 * craftSin(p.x * frequency + t * speed * 2.0 + phase) * (1.0 + craftBands.y);
        const float fade = 0.5 + 0.5 * craftSin(t / life * 6.2831853 + phase);
        glow += smoothstep(width, 0.0, abs(p.y - centre)) * fade;
    }
    const float alpha = clamp(glow, 0.0, 1.0) * min(craftIntensity(), 1.0);
    return over(below, colour.rgb * colour.w, alpha, 1u);
}

// Procedural geometry: a shape family, repeated, with an edge and a turn.

float shapeDistance(vec2 p, int family)
{
    if (family == 0) return length(p) - 0.5;
    if (family == 1) {
        const vec2 q = abs(p) - vec2(0.42);
        return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0);
    }
    if (family == 2) {
        const float k = sqrt(3.0);
        vec2 q = vec2(abs(p.x) - 0.5, p.y + 0.5 / k);
        if (q.x + k * q.y > 0.0) q = vec2(q.x - k * q.y, -k * q.x - q.y) / 2.0;
        q.x -= clamp(q.x, -1.0, 0.0);
        return -length(q) * sign(q.y);
    }
    return abs(length(p) - 0.38) - 0.08;   // ring
}

// The shape, scale, repeat and edge lanes; the rotation is in the place.
vec4 craftGeometry(vec4 below, vec2 at, vec2 motion, vec4 lanes, vec4 place, vec4 colour)
{
    const int family = int(clamp(floor(lanes.x * 4.0), 0.0, 3.0));
    const float scale = max(lanes.y, 0.02) * (1.0 + 0.25 * craftRhythm.x);
    const float repeatCount = 1.0 + floor(clamp(lanes.z * craftDetail(), 0.0, 1.0) * 7.0);
    const float edge = clamp(lanes.w, 0.0, 1.0);

    vec2 p = (at - place.xy) * vec2(aspect(), 1.0) - motion * 0.3;
    p = mat2(place.z, place.w, -place.w, place.z) * p;
    const float cell = scale / repeatCount;
    vec2 q = p;
    if (repeatCount > 1.0) q = (fract(p / cell + 0.5) - 0.5) * cell;
    const float d = shapeDistance(q / cell, family) * cell;
    const float softness = mix(0.002, 0.03, edge);
    float fill = smoothstep(softness, -softness, d);
    // A high edge value turns the fill into an outline.
    const float outline = smoothstep(softness * 2.0, 0.0, abs(d));
    fill = mix(fill, max(fill * 0.25, outline), smoothstep(0.5, 1.0, edge));
    fill *= step(max(abs(p.x), abs(p.y)), scale * 1.5 + 1e-4);
    const float alpha = clamp(fill, 0.0, 1.0) * min(craftIntensity(), 1.0);
    return over(below, colour.rgb * colour.w, alpha, 0u);
}
