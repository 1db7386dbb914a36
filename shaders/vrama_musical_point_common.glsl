// Shared by the point-world shaders: the 304-byte world record, the camera,
// the landscape's height field, the nebula's fibre curves and the musical
// helpers (stage palette, signature ring).
//
// The picture is drawn upside down (clip y = -view y): the output flips the
// point worlds when it presents them.

layout(std140, binding = 0) uniform MusicalPointWorld {
    vec4 lanes[19];
} world;

// The landscape's values shared by every vertex and pixel of a frame, worked
// out once on the CPU (binding 1 of its draws): the palettes already scaled by
// the music and the intensity, the eight signature fronts, the cavern colour
// with the cloud's release in w, (flash, drive, dune lift, the brightening
// of a cloud thinner than the standard one) in points, the
// phases of the currents, and the fronts' focus.
layout(std140, binding = 1) uniform MusicalLandscapeFrame {
    vec4 lowColour, highColour, floorColour, contourColour, frontColour, fogColour;
    vec4 frontPlaces[2], frontStrengths[2];
    vec4 zenith, horizon, horizonGlow, auroraColour, starColour;
    vec4 cavern, points, phases, focus;
} landscape;

const float TAU = 6.2831853;
const float FOCAL = 1.55;
const float NEAR_PLANE = 0.05;
const float FAR_PLANE = 400.0;

float aspectRatio() { return world.lanes[0].x; }
float motionPhase() { return world.lanes[0].y; }
float targetHeight() { return world.lanes[0].w; }
vec4 bandLevels() { return world.lanes[1]; }       // bass, mids, highs, energy
vec4 rhythmLevels() { return world.lanes[2]; }     // kick, onset, transient, peak
vec4 stagesOpening() { return world.lanes[3]; }
vec4 stagesEnding() { return world.lanes[4]; }
vec4 motionCurves() { return world.lanes[5]; }     // speed, drive, spread, pulse
float intensity() { return world.lanes[6].x; }
float glowAmount() { return world.lanes[6].y; }
float strandTotal() { return max(world.lanes[6].z, 1.0); }
float worldSeed() { return world.lanes[6].w; }
vec3 eyePosition() { return world.lanes[7].xyz; }
vec3 cameraRight() { return world.lanes[8].xyz; }
vec3 cameraUp() { return world.lanes[9].xyz; }
vec3 cameraForward() { return world.lanes[10].xyz; }

// The landscape (style 0) or the nebula (style 2). Each world's build fixes
// it (VRAMA_STYLE): a software rasteriser runs both sides of a per-pixel
// choice under a mask, so the other world's path would cost every pixel.
#ifdef VRAMA_STYLE
bool landscapeWorld() { return VRAMA_STYLE == 0u; }
#else
bool landscapeWorld() { return world.lanes[0].z < 1.0; }
#endif

float hash11(float n) { return fract(sin(n * 127.1 + 31.7) * 43758.54); }

// An integer hash of a lattice cell: the software rasteriser runs it far
// faster than a sine hash, and it does not lose bits far from the origin.
float hash21(vec2 p)
{
    uvec2 q = uvec2(ivec2(floor(p))) * uvec2(1597334677u, 3812015801u);
    uint n = (q.x ^ q.y) * 1597334677u;
    n ^= n >> 16;
    n *= 2246822519u;
    n ^= n >> 13;
    return float(n >> 8) * (1.0 / 16777216.0);
}

float valueNoise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    float a = hash21(i), b = hash21(i + vec2(1.0, 0.0));
    float c = hash21(i + vec2(0.0, 1.0)), d = hash21(i + vec2(1.0, 1.0));
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

// Clip position of a world point; w is the distance along the view direction.
vec4 projectPoint(vec3 p)
{
    vec3 d = p - eyePosition();
    float x = dot(d, cameraRight());
    float y = dot(d, cameraUp());
    float z = dot(d, cameraForward());
    return vec4(x * FOCAL / aspectRatio(), -y * FOCAL, (z - NEAR_PLANE) * FAR_PLANE / (FAR_PLANE - NEAR_PLANE), z);
}

// The world direction seen through a device position of the full-screen pass.
vec3 viewRay(vec2 device)
{
    return normalize(cameraForward() + cameraRight() * (device.x * aspectRatio() / FOCAL) -
                     cameraUp() * (device.y / FOCAL));
}

// Weights of the six journey stages, and a colour blended from one per stage.
float stageWeight(int stage)
{
    return stage < 4 ? stagesOpening()[stage] : stagesEnding()[stage - 4];
}

vec3 stagePalette(vec3 c0, vec3 c1, vec3 c2, vec3 c3, vec3 c4, vec3 c5)
{
    vec4 o = stagesOpening();
    vec4 e = stagesEnding();
    float total = max(o.x + o.y + o.z + o.w + e.x + e.y, 0.001);
    return (c0 * o.x + c1 * o.y + c2 * o.z + c3 * o.w + c4 * e.x + c5 * e.y) / total;
}

// How far the music has thrown the points out of their rest arrangement,
// per stage, before the rhythm adds its part.
float stageRelease(float s0, float s1, float s2, float s3, float s4, float s5)
{
    vec4 o = stagesOpening();
    vec4 e = stagesEnding();
    float total = max(o.x + o.y + o.z + o.w + e.x + e.y, 0.001);
    return (s0 * o.x + s1 * o.y + s2 * o.z + s3 * o.w + s4 * e.x + s5 * e.y) / total;
}

// Slot i of the signature ring: (age s, strength, kind, token); age < 0 is empty.
vec4 signatureSlot(int i) { return world.lanes[11 + i]; }

// The fresh flash of all recent signatures: strong right after the moment,
// gone within about two seconds.
float signatureFlash()
{
    float flash = 0.0;
    for (int i = 0; i < 8; ++i) {
        vec4 s = signatureSlot(i);
        if (s.x >= 0.0) flash += s.y * exp(-2.2 * s.x);
    }
    return flash;
}

// The light of the landscape's signature fronts at a distance u from their
// focus: each front a ring whose bell exp(-d²) (d in ring widths) is drawn as
// the polynomial (1 - d²/8)⁸, within a few hundredths of it and a fraction of
// its cost on every pixel of a software rasteriser. Distances are in ring
// widths times √8 (u = distance × landscape.focus.z), so d²/8 is one
// difference squared.
float landscapeFrontsAt(float u)
{
    vec4 d0 = vec4(u) - landscape.frontPlaces[0];
    vec4 d1 = vec4(u) - landscape.frontPlaces[1];
    vec4 b0 = max(vec4(1.0) - d0 * d0, vec4(0.0));
    vec4 b1 = max(vec4(1.0) - d1 * d1, vec4(0.0));
    b0 *= b0;
    b1 *= b1;
    b0 *= b0;
    b1 *= b1;
    b0 *= b0;
    b1 *= b1;
    return dot(landscape.frontStrengths[0], b0) + dot(landscape.frontStrengths[1], b1);
}

// Light of the expanding signature fronts at a distance r from their origin:
// each front travels outward at `speed` units per second and fades with age.
float signatureFronts(float r, float speed, float width)
{
    // One exponential a slot, and a select rather than a branch: a software
    // rasteriser pays for every slot of every pixel either way.
    float light = 0.0;
    for (int i = 0; i < 8; ++i) {
        vec4 s = signatureSlot(i);
        float front = s.x * speed * (0.8 + 0.4 * s.w);
        float d = (r - front) / width;
        float lit = s.y * exp(-d * d - 0.45 * s.x);
        light += s.x < 0.0 ? 0.0 : lit;
    }
    return light;
}

// ---- Living Particle Landscape ------------------------------------------------

// The valley the camera follows.
float valleyCentre(float z) { return 3.0 * sin(0.07 * z); }

// Mountain walls rise away from the valley; dunes roll along its floor and
// swell with the bass; ridges sharpen into cavern walls in the third stage.
float terrainHeight(vec2 p)
{
    float d = abs(p.x - valleyCentre(p.y));
    float broad = valueNoise(p * 0.045 + vec2(3.1, 7.7));
    float detail = valueNoise(p * 0.16 + vec2(-1.7, 4.2));
    float walls = smoothstep(5.0, 34.0, d) * (7.0 + 16.0 * broad);
    float ridges = (1.0 - abs(2.0 * detail - 1.0)) * (1.2 + 3.0 * stagesOpening().z + 1.5 * stagesEnding().x);
    float dunes = sin(0.33 * p.x + 0.21 * p.y + 0.35 * motionPhase()) * sin(0.27 * p.y - 0.12 * p.x);
    float swell = 0.6 + 0.9 * bandLevels().x + 0.8 * stagesOpening().y;
    return walls + ridges * smoothstep(2.0, 16.0, d) + dunes * swell - 1.2;
}

// ---- Fiber Nebula ---------------------------------------------------------------

// Point t (0 … 1) of fibre `strand`: fibres come in braids of three that wind
// around a shared curve looping through the nebula around its centre.
vec3 fiberPoint(float strand, float t)
{
    float group = floor(strand / 3.0);
    float member = strand - 3.0 * group;
    float h1 = hash11(group * 3.0 + 1.0), h2 = hash11(group * 7.0 + 5.0), h3 = hash11(group * 11.0 + 2.0);
    float a = group * 2.3999631 + t * (2.4 + 2.0 * h1) + 0.03 * motionPhase() * (h2 - 0.3);
    float radius = 0.9 + 2.8 * h2 + 0.5 * sin(t * 5.0 + group);
    float y = 1.7 + (t - 0.5) * (5.0 + 4.0 * h3) + 0.7 * sin(t * 4.0 + group * 1.3 + 0.2 * motionPhase());
    vec3 centre = vec3(radius * cos(a), y, radius * sin(a));

    float twist = t * (14.0 + 8.0 * h1) + member * 2.0943951 + 0.8 * motionPhase();
    float width = 0.14 + 0.12 * bandLevels().y + 0.1 * stagesOpening().z;
    return centre + vec3(cos(twist), 0.55 * sin(twist + 0.7), sin(twist)) * width;
}

// The light at t (0 … 1) along fibre `strand`: packets of energy running from
// root to tip at the pace of the music, a surge from the root on every kick
// and a bright front for each signature. x the whole light, y the packets.
vec2 fiberLight(float strand, float t)
{
    vec4 bands = bandLevels();
    vec4 rhythm = rhythmLevels();
    float speed = motionCurves().x;
    float h = hash11(strand + 0.5);
    float packets = 0.0;
    for (int k = 0; k < 2; ++k) {
        float at = fract(0.06 * motionPhase() * speed * (0.7 + 0.5 * h) + h + float(k) * 0.5);
        float d = (t - at) * 28.0;
        packets += exp(-d * d);
    }
    float surge = rhythm.x * exp(-t * 2.5);
    float fronts = signatureFronts(t, 0.45, 0.05);
    float energy = 0.08 + 0.15 * bands.w + 0.12 * bands.y + packets * (0.35 + 0.6 * bands.z + 0.4 * rhythm.y) +
                   0.6 * surge + 0.8 * fronts;
    return vec2(energy, packets);
}

// The colour of a braid, blended through the stages.
vec3 fiberColour(float strand)
{
    float group = floor(strand / 3.0);
    float h = hash11(group * 5.0 + 3.0);
    vec3 a = stagePalette(vec3(0.35, 0.55, 1.0), vec3(0.85, 0.35, 1.0), vec3(1.0, 0.55, 0.25),
                          vec3(0.3, 1.0, 0.85), vec3(1.0, 0.3, 0.55), vec3(0.55, 0.7, 1.0));
    vec3 b = stagePalette(vec3(0.9, 0.4, 1.0), vec3(0.3, 0.8, 1.0), vec3(1.0, 0.85, 0.45),
                          vec3(0.8, 0.5, 1.0), vec3(1.0, 0.75, 0.3), vec3(0.95, 0.5, 0.8));
    return mix(a, b, h);
}
