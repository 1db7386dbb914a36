#version 450 core
// Places the particles of a particle world: one draw of six vertices per drawn
// particle (gl_VertexID / 6 is the particle), each a camera-facing quad sized
// by the world's scale, its depth and the highs, and stretched along the
// particle's on-screen motion into a streak (one triangle) where the world
// moves fast (hyperdrive's stars, firework sparks, rain) as far as "trails"
// allows.
// Used by the sprite pass and molten overhang's density splats.
// Bindings: storage 0 the particles (the state just written), uniform 0 the block,
// uniform 2 the pulses (a pulse ring swells the sprites it passes).

#include "vrama_particle_common.glsl"

layout(std430, binding = 0) readonly buffer Particles {
    Particle particles[];
};
struct Pulse {
    vec4 timing;    // age, strength, extent, kind
    vec4 spatial;
};
layout(std140, binding = 2) uniform PersistentPulses {
    Pulse pulses[12];
};

// Locations 0 and 1 carry two-component values, as in every vertex stage here.
layout(location = 0) out vec2 corner;
layout(location = 1) out vec2 shape;        // x brightness, y streak length in sprite widths
layout(location = 2) out vec4 tint;         // rgb colour, a the world code

void main()
{
    const vec2 corners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));
    corner = corners[gl_VertexID % 6];
    Particle p = particles[gl_VertexID / 6];
    int code = worldCode();
    float depth = worldHasDepth(code) ? max(p.position.z, 0.02) : 1.0;
    vec2 centre = projectToClip(p.position.xyz, code);

    // Molten overhang's lava splats are broad; its spray is embers, half their size.
    float base = code == worldMolten ? (densitySplats() ? 14.0 : 7.0) : (code == worldHyperdrive ? 1.4 : 2.2);
    // Stream width: the lava's splats spread into broader or narrower streams.
    if (densitySplats()) base *= 0.6 + 0.7 * streamWidth();
    float size = base * p.seed.z * sizeScale() * (1.0 + 0.6 * bands().z) / 360.0;
    if (worldHasDepth(code)) size = size / depth * 0.6;
    size = clamp(size, 1.0 / 720.0, 0.2);

    float ring = 0.0;
    float reach = length(centre);
    // The four youngest live pulses (the backend orders them first), read
    // at fixed places: an idle or faded slot's ring is zero, and a software
    // rasteriser reads a slot chosen by a loop counter one vertex at a time.
    for (int i = 0; i < 4; ++i) ring += pulseRing(reach, pulses[i].timing, 0.9, 18.0, 1.5);
    // A passing pulse lifts the particles it reaches a little; the lava's
    // splats keep their size, as the sea's surface would show a ring of them.
    ring *= densitySplats() ? 0.0 : 0.5;
    size *= 1.0 + 0.4 * ring;

    // On-screen motion over a short exposure, longer with "trails".
    // A firework spark's streak is its trail, as long as the trail persists.
    float exposure = 0.015 + 0.05 * trails();
    // Hyperdrive's stars streak the longer the steeper the trails rise past
    // their default (0.64), as the flight's light smears at the top of the range.
    if (code == worldHyperdrive) exposure = 0.015 + 0.078 * trails() * trails();
    if (code == worldSalute) exposure *= 0.36 + fireworkTrailPersistence();
    // The murmuration's photons draw trails of light behind them.
    if (code == worldMurmuration) exposure *= 0.3 + 1.06 * clamp(parameterD(), 0.0, 1.0);
    vec3 ahead = p.position.xyz + p.velocity.xyz * exposure;
    vec2 motion = projectToClip(ahead, code) - centre;
    if (code == worldMolten) motion *= 0.3;
    vec2 motionPixels = motion * vec2(aspect(), 1.0);
    float streak = length(motionPixels) / size;
    vec2 along = streak > 0.5 ? normalize(motionPixels) : vec2(1.0, 0.0);
    vec2 across = vec2(-along.y, along.x);
    // At low particle detail a streak stops at 16 sprite widths: its faint
    // tail is most of what the rasteriser shades and little of what is seen.
    // Hyperdrive's longer trails past their default reach further.
    float longest = particleDetail() < 0.45 ? 16.0 : 40.0;
    if (code == worldHyperdrive) longest *= max(1.0, trails() * trails() / 0.4096);
    float stretch = max(1.0, min(streak, longest));
    // A long streak or a small sprite is one triangle around the glow's
    // ellipse, its point trailing, and the sprite's other three vertices meet
    // in a point: a software rasteriser sets up every triangle and shades
    // every 4 × 4 block a triangle touches, so the two triangles of a thin or
    // small quad would cost it twice for the same glow. The glow is under 2 %
    // of its peak wherever the triangle and the quad differ. Large round
    // sprites (molten overhang's splats) keep the quad, which is the smaller.
    const vec2 wedge[3] = vec2[3](vec2(-2.0, 0.0), vec2(1.0, -1.7320508), vec2(1.0, 1.7320508));
    int vertex = gl_VertexID % 6;
    bool streaked = stretch > 2.0 || size < 0.012;
    if (streaked) corner = vertex < 3 ? wedge[vertex] : vec2(0.0);
    // A density splat's kernel is under 3 % of its peak beyond 0.92 of its
    // radius, where it adds nothing the molten surface shows: its sprite
    // stops there, and the software rasteriser blends a sixth fewer texels.
    if (densitySplats()) corner *= 0.92;
    // The quad's x runs along the motion: its trailing half grows with the
    // streak (x -1 trails by `stretch` sizes, x 1 leads by one).
    float lengthwise = 0.5 * (1.0 + stretch) * corner.x + 0.5 * (1.0 - stretch);
    vec2 offset = (along * lengthwise + across * corner.y) * size;
    offset.x /= aspect();

    float brightness = p.colour.a * (1.0 + ring);
    shape = vec2(brightness / sqrt(stretch), stretch);
    tint = vec4(code == worldHyperdrive ? p.colour.rgb * hyperdriveStarGlow() : p.colour.rgb, float(code));
    bool hidden = brightness < 0.002 || depth < 0.03;
    // Molten spray shows only its bright sparks (the fragment stage fades
    // everything at or below 0.75 to nothing): the rest is not rasterised.
    if (code == worldMolten && !densitySplats()) hidden = hidden || shape.x <= 0.75;
    hidden = hidden || (streaked && vertex >= 3);
    gl_Position = hidden ? vec4(2.0, 2.0, 0.0, 1.0) : vec4(centre + offset, 0.0, 1.0);
}
