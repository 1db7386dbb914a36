#version 450 core
// One image step of a Craft graph: the node named by the pass (craftPass.x)
// draws by its kind over, or transforms, the pass's input image (craftPass.y
// says whether there is one; without one the ground colour stands in).
// Compiled with VRAMA_STYLE set to a node kind (bits 0-3) it draws only that
// kind, reading as many motion fields as bits 4-6 say are bound, as many
// force fields as bits 8-11 say the program has (9: more than the flat ones)
// and a source's picture from the media slot in bits 12-14 (0: the record's).

#include "craft_records.glsl"
#include "craft_frame.glsl"
#include "craft_lanes.glsl"
#include "craft_graph_input.glsl"
#include "craft_graph_motion.glsl"
#include "craft_effects.glsl"
#include "craft_layers.glsl"
#include "craft_source_box.glsl"

layout(location = 0) in vec2 uv;
layout(location = 1) flat in vec4 lanesA;
layout(location = 2) flat in vec4 lanesB;
layout(location = 3) flat in vec4 lanesC;
layout(location = 4) flat in uvec4 nodeHeader;
layout(location = 5) flat in vec4 nodePlacement;
layout(location = 6) flat in vec4 nodeColor;
layout(location = 7) flat in vec4 nodeMediaMetadata;
layout(location = 8) flat in vec4 nodeClipCrop;
layout(location = 9) flat in vec4 nodeClipCornerA;
layout(location = 10) flat in vec4 nodeClipCornerB;
layout(location = 22) flat in vec4 passConstants;   // by kind, from the vertex stage
layout(location = 0) out vec4 color;

const uint kindMedia = 0u, kindText = 1u, kindParticles = 2u, kindRibbons = 3u, kindGeometry = 4u,
           kindForce = 5u, kindCamera = 10u, kindBloom = 11u, kindFeedback = 12u, kindChromatic = 13u,
           kindGrade = 14u, kindBuiltIn = 15u;

// The pass's rotation, worked out in the vertex stage.
mat2 passRotation() { return mat2(passConstants.x, passConstants.y, -passConstants.y, passConstants.x); }
// The state's exposure gain, worked out in the vertex stage (a camera's and a
// grade's constants take its place there, and neither uses it).
float passExposureGain() { return passConstants.w; }

vec2 pixelSize() { return 1.0 / max(craftTime.zw, vec2(1.0)); }

// A build for one source's pass samples its slot alone: a branch on the
// record's slot would sample all four for every pixel.
#ifdef VRAMA_STYLE
const uint passMediaSlot = (VRAMA_STYLE >> 12u) & 7u;
#else
const uint passMediaSlot = 0u;
#endif

vec4 mediaAt(uint recordSlot, vec2 p)
{
    const uint slot = passMediaSlot != 0u ? passMediaSlot : recordSlot;
    if (slot == 1u) return texture(craftMedia0, p);
    if (slot == 2u) return texture(craftMedia1, p);
    if (slot == 3u) return texture(craftMedia2, p);
    if (slot == 4u) return texture(craftMedia3, p);
    return vec4(0.0);
}

// --- Motion (craft_graph_motion.glsl), from the frame's motion image when
// the pass is built to read one (bit 15 of VRAMA_STYLE).

#ifdef VRAMA_STYLE
const bool motionImage = ((VRAMA_STYLE >> 15u) & 1u) != 0u;
#else
const bool motionImage = false;
#endif

vec2 motionAt(vec2 p)
{
    if (motionImage) return texture(craftMotion, p).xy;
    return motionHere(p);
}

// --- Sources: media, text and built-in visuals draw their slot's picture.

// Inverse bilinear: where p lies in the quad a (top-left), b (top-right),
// c (bottom-left), d (bottom-right); outside 0...1 when it is not inside.
vec2 inverseCornerPin(vec2 p, vec2 a, vec2 b, vec2 c, vec2 d)
{
    const vec2 e = b - a, f = c - a, g = a - b - c + d, h = p - a;
    const float k2 = g.x * f.y - g.y * f.x;   // cross(g, f)
    const float k1 = e.x * f.y - e.y * f.x + h.x * g.y - h.y * g.x;
    const float k0 = h.x * e.y - h.y * e.x;
    float v;
    if (abs(k2) < 1e-6) {
        v = abs(k1) < 1e-6 ? -1.0 : -k0 / k1;
    } else {
        const float w = k1 * k1 - 4.0 * k0 * k2;
        if (w < 0.0) return vec2(-1.0);
        const float sq = sqrt(w);
        v = (-k1 - sq) / (2.0 * k2);
        if (v < 0.0 || v > 1.0) v = (-k1 + sq) / (2.0 * k2);
    }
    const vec2 denominator = e + g * v;
    if (max(abs(denominator.x), abs(denominator.y)) < 1e-6) return vec2(-1.0);
    const float u = abs(denominator.x) > abs(denominator.y) ? (h.x - f.x * v) / denominator.x
                                                             : (h.y - f.y * v) / denominator.y;
    return vec2(u, v);
}

vec4 drawSource(CraftGPUNode n, vec4 below)
{
    // opacity, scale, rotation, x, y, scaleX, scaleY, anchorX, anchorY
    const float opacity = lanesA.x;   // the rotation is passRotation()
    const vec2 position = vec2(lanesA.w, lanesB.x);
    const vec2 anchorPoint = vec2(lanesB.w, lanesC.x);
    const vec2 box = craftSourceBox(lanesA, lanesB, n.mediaMetadata);
    if (abs(box.x) < 1e-5 || abs(box.y) < 1e-5) return below;

    // Canvas point -> layer coordinates 0...1 around the anchor.
    vec2 d = (uv - position) * vec2(aspect(), 1.0);
    d = passRotation() * d;
    vec2 local = d / box + anchorPoint;

    // Corner pin: the layer fills the pinned quad of its box.
    local = inverseCornerPin(local, n.clipCornerA.xy, n.clipCornerA.zw, n.clipCornerB.xy, n.clipCornerB.zw);
    if (any(lessThan(local, vec2(0.0))) || any(greaterThan(local, vec2(1.0)))) return below;

    // Orientation of the source (quarter turns, +4 mirrored), then the crop.
    const int orientation = int(n.mediaMetadata.w + 0.5);
    vec2 t = local;
    if (orientation >= 4) t.x = 1.0 - t.x;
    const int turns = orientation & 3;
    if (turns == 1) t = vec2(t.y, 1.0 - t.x);
    else if (turns == 2) t = 1.0 - t;
    else if (turns == 3) t = vec2(1.0 - t.y, t.x);
    t = n.clipCrop.xy + t * n.clipCrop.zw;

    const vec4 picture = mediaAt(n.header.w, t);
    const float alpha = picture.a * clamp(opacity, 0.0, 1.0) * min(craftIntensity(), 1.0);
    const uint mode = n.header.x == kindMedia ? n.header.z : 0u;
    const vec3 layer = picture.rgb / max(picture.a, 1e-4) * passExposureGain();
    return over(below, layer, alpha, mode);
}

// --- Emitters: particles and ribbons found by a search of the cells around
// the pixel, each cell's element derived from the node hash, the cell and time
// (craft_layers.glsl).

vec4 drawParticles(CraftGPUNode n, vec4 below)
{
    return craftParticles(below, uv, motionAt(uv), lanesA, vec4(n.placement.xy, lanesB.x, 0.0), n.header.y,
                          vec4(n.color.rgb, passExposureGain()));
}

vec4 drawRibbons(CraftGPUNode n, vec4 below)
{
    return craftRibbons(below, uv, motionAt(uv), lanesA, vec4(n.placement.xy, lanesB.x, 0.0), n.header.y,
                        vec4(n.color.rgb, passExposureGain()));
}

vec4 drawGeometry(CraftGPUNode n, vec4 below)
{
    return craftGeometry(below, uv, motionAt(uv), lanesA, vec4(n.placement.xy, passConstants.xy),
                         vec4(n.color.rgb, passExposureGain()));
}

// --- Effects on the input image.

vec4 drawCamera()
{
    const vec2 p = craftCameraSource(uv, lanesA, passConstants);
    return craftOutsidePicture(p) ? craftBackground : inputAt(p);
}

// A golden-angle spiral of unit offsets, the bloom's taps (worked out once
// here: the software rasteriser pays dearly for trigonometry per pixel).
const vec2 bloomTaps[8] = vec2[8](vec2(0.2500, 0.0000), vec2(-0.3193, 0.2925), vec2(0.0489, -0.5569),
                                  vec2(0.4024, 0.5249), vec2(-0.7385, -0.1306), vec2(0.6996, -0.4450),
                                  vec2(-0.2340, 0.8705), vec2(-0.4463, -0.8593));

vec4 drawBloom(vec4 c)
{
    // threshold, radius, intensity, headroom
    const float threshold = craftBloomThreshold(lanesA);
    // Light only spills from above the threshold onto pixels that are
    // themselves above it, so darker parts of the picture stay as they were.
    const float own = craftLuminance(c.rgb);
    const float gate = smoothstep(threshold, threshold + 0.02, own);
    if (gate <= 0.0) return c;
    const float radius = mix(2.0, 48.0, clamp(lanesA.y, 0.0, 1.0));
    const float intensity = max(lanesA.z, 0.0) * 2.0 * min(craftIntensity(), 2.0);
    const float headroom = 1.0 + 7.0 * clamp(lanesA.w, 0.0, 1.0);
    const vec2 step = radius * pixelSize();
    vec3 bright = vec3(0.0);
    float weight = 0.0;
    for (int i = 0; i < 8; ++i) {
        const vec3 s = texture(craftInput, uv + bloomTaps[i] * step).rgb;
        const float luminance = craftLuminance(s);
        const float w = 1.0 - float(i) / 8.0;
        bright += s * (max(luminance - threshold, 0.0) / max(luminance, 1e-4) * w);
        weight += w;
    }
    const vec3 result = c.rgb + bright / weight * intensity * gate;
    return vec4(min(result, vec3(headroom)), c.a);
}

vec4 drawFeedback(vec4 c) { return craftFeedback(c, uv, lanesA, passConstants); }

vec4 drawChromatic(vec4 c)
{
    const vec2 offset = craftChromaticOffset(lanesA, passConstants);
    if (offset == vec2(0.0)) return c;
    return vec4(inputAt(uv + offset).r, c.g, inputAt(uv - offset).b, c.a);
}

vec4 drawGrade(vec4 c) { return craftGrade(c, lanesA, passConstants); }

void main()
{
    // The input is read once, here: a read inside a branch is paid for every
    // pixel whichever way the branch goes, so each early return that read it
    // again cost a read of the whole image.
    const vec4 below = inputHere();
    // The pass's node as the vertex stage read it, with its mapped lanes.
    const CraftGPUNode n = CraftGPUNode(nodeHeader, nodePlacement, lanesA, lanesB, lanesC, nodeColor,
                                        nodeMediaMetadata, nodeClipCrop, nodeClipCornerA, nodeClipCornerB);
#ifdef VRAMA_STYLE
    // Built for one node kind: the other kinds' code folds away, which the
    // software rasteriser would otherwise run for every pixel.
    const uint kind = VRAMA_STYLE & 15u;
#else
    const uint kind = n.header.x;
#endif
    vec4 drawn = below;
    if (kind == kindMedia || kind == kindText || kind == kindBuiltIn) drawn = drawSource(n, below);
    else if (kind == kindParticles) drawn = drawParticles(n, below);
    else if (kind == kindRibbons) drawn = drawRibbons(n, below);
    else if (kind == kindGeometry) drawn = drawGeometry(n, below);
    else if (kind == kindCamera) drawn = drawCamera();
    else if (kind == kindBloom) drawn = drawBloom(below);
    else if (kind == kindFeedback) drawn = drawFeedback(below);
    else if (kind == kindChromatic) drawn = drawChromatic(below);
    else if (kind == kindGrade) drawn = drawGrade(below);
    // No node, or a node of another kind than the build's: the input passes through.
    color = craftPass.x < craftCounts.x && n.header.x == kind ? drawn : below;
}
