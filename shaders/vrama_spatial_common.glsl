// What every shader of the spatial procedural worlds shares: the frame block
// (25 lanes) and view block (15 lanes) read through their lanes, the camera and
// sun projections and the field's placement in the world. Included after
// vrama_spatial_records.glsl and the stage's blocks.

// A world's pipelines fix their style (VRAMA_STYLE); a shader compiled on its
// own, as the shader library's own check compiles it, takes style 0.
#ifndef VRAMA_STYLE
#define VRAMA_STYLE 0
#endif

// The materials a function draws, bit m for material m: the one a function
// that draws nothing else defines as SPATIAL_SINGLE_MATERIAL, else
// SPATIAL_MATERIALS, which the pipelines set to those the style draws with
// them, else every material. SPATIAL_DRAWS(m) is a constant, so the work of a
// material a function never draws is not compiled in: every branch a shader
// carries costs the software rasteriser time, taken or not (only a loop is
// left as soon as nothing runs it).
#if defined(SPATIAL_SINGLE_MATERIAL)
#define SPATIAL_DRAWN_MATERIALS (1u << SPATIAL_SINGLE_MATERIAL)
#elif defined(SPATIAL_MATERIALS)
#define SPATIAL_DRAWN_MATERIALS (SPATIAL_MATERIALS)
#else
#define SPATIAL_DRAWN_MATERIALS 0xffffffffu
#endif
#define SPATIAL_DRAWS(material) ((SPATIAL_DRAWN_MATERIALS & (1u << (material))) != 0u)

#define SP_TIME frame[0].x
#define SP_PHASE frame[0].y
#define SP_STEP frame[0].z
#define SP_BANDS frame[1]
#define SP_RHYTHM frame[2]
#define SP_STAGE_BLEND frame[3].w
#define SP_INTENSITY frame[5].x
#define SP_GLOW frame[5].y
#define SP_SIGNATURE frame[10]
// How far the journey has travelled: the phase at the default "journeyPace".
#define SP_TRAVEL frame[10].w
#define SP_FOCUS frame[13]
#define SP_RATE frame[22].x
#define SP_DETAILS frame[23]

#define SP_EYE view[0].xyz
#define SP_FORWARD view[1].xyz
#define SP_RIGHT view[2].xyz
#define SP_UP view[3].xyz
#define SP_SUN view[4].xyz
#define SP_FOG_DENSITY view[5].w
#define SP_MIRRORED (view[14].y > 0.5)

// What the world's lights answer: bass, mids and highs alike, each as the
// listener's sensitivity to that band scaled it (the energy lane answers no
// sensitivity, so lights driven by it alone ignore those controls), 0 … 1.75.
float spatialBandLevel() { return (SP_BANDS.x + SP_BANDS.y + SP_BANDS.z) * (1.0 / 3.0); }

// Each band also has lights of its own, so turning one band's sensitivity
// down takes its whole share out of the picture instead of a third of an
// average: the bass swells the pulse rings on the water and the ground and
// the lamps; the mids carry the air (below); the two share the body light of
// the emissive forms (filaments, curtains, petals, windows, rims); the highs
// make the sparkle (glints, reflections, the wakes' dye, pearls, stars and
// motes).
float spatialBass() { return SP_BANDS.x; }
float spatialMids() { return SP_BANDS.y; }
// The sparkle answers the highs' sensitivity once more (lane 24 y, 1 at its
// default), so the control shows in what the highs light.
float spatialHighs() { return SP_BANDS.z * max(frame[24].y, 0.0); }
float spatialBodyLevel() { return 0.5 * (SP_BANDS.x + SP_BANDS.y); }
// The mids fill the air: the sky's glow, the fog and the ambient light on
// every surface, 0.6 with the mids silent, about 1 in a full mix.
float spatialMidsGlow() { return 0.6 + 0.34 * SP_BANDS.y; }
// The bass swells the sun's light on the surfaces in the same measure.
float spatialBassGlow() { return 0.6 + 0.33 * SP_BANDS.x; }

// The music's overall drive: the band level, kick and the newest signature, 0 … ~2.
float spatialDrive()
{
    float cue = frame[10].x >= 0.0 ? frame[10].y * exp(-1.4 * frame[10].x) : 0.0;
    return clamp(0.55 * spatialBandLevel() + 0.6 * SP_RHYTHM.x + 0.25 * SP_RHYTHM.y + cue, 0.0, 2.2);
}

// Where the camera sees a world point: depth 0 … 1 from the near plane
// (eye lane w) to the far plane (camera-up lane w).
vec4 spatialProject(vec3 world)
{
    vec3 p = world - SP_EYE;
    float x = dot(p, SP_RIGHT), y = dot(p, SP_UP), z = dot(p, SP_FORWARD);
    float tanHalf = view[1].w, aspect = max(view[2].w, 0.01);
    float near = view[0].w, far = view[3].w;
    return vec4(x / (tanHalf * aspect), y / tanHalf, far * (z - near) / (far - near), z);
}

// The sun's orthographic view around the anchor (lane 13): x, y in −1 … 1 over
// the light extents, z 0 … 1 over its depth range.
vec3 spatialLightSpace(vec3 world)
{
    vec3 q = world - view[13].xyz;
    return vec3(dot(q, view[10].xyz) / view[10].w, dot(q, view[11].xyz) / view[11].w,
                dot(q, view[12].xyz) / view[12].w + 0.5);
}

// The material field covers the ground from x −32 to 32 and z −8 to 120.
vec2 spatialFieldUV(vec2 xz) { return vec2(xz.x / 64.0 + 0.5, (xz.y + 8.0) / 128.0); }

// A pulse's centre on the ground.
vec2 spatialPulseCentre(SpatialPulse pulse, int style)
{
    return pulse.origin.xy * 20.0 + vec2(0.0, style == 12 ? 22.0 : 0.0);
}

float spatialHash(float n) { return fract(sin(n * 127.1 + 31.7) * 43758.54); }
vec3 spatialHash3(float n) { return vec3(spatialHash(n), spatialHash(n + 17.3), spatialHash(n + 41.9)); }
