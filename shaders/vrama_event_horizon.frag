#version 450 core
// Black Hole Disco: light and matter consumed by a living cosmic storm. A
// black hole bends a swirling accretion disc into a lensed photon ring;
// mirror-ball glints spin in the disc's hot matter, carried by the gravity
// flow field. The bass thickens the disc, kicks flare the rim, beats strobe
// the glints and the bar turns the disco colours around the ring.

#define VRAMA_FLOW_FIELD
#include "vrama_procedural_world.glsl"

void main()
{
    vec2 p = worldPoint() - motionCamera().xy * 0.1;
    vec4 b = bands();
    float t = worldTime();
    float scale = 0.22 + 0.12 * levelLane().y;
    float r = length(p) / scale;
    float angle = worldAtan(p.y, p.x);

    // Lensing: the disc seen through the hole's bending of light.
    float lensed = r + 1.2 / max(r, 0.3);
    float spin = t * (0.3 + 0.6 * parameterLane().y) + motionPhases().x * 0.2;
    vec4 flow = flowAt(uv);
    float ribs = 4.0 + floor(levelLane().z * 10.0);
    float swirl = angle + 3.0 / max(r, 0.4) - spin;
    // Laid round the hole: the angle's half-turn wraps to its other side on the
    // left of the centre, where the matter's noise repeats (2 × ribs cells) so
    // the disc shows no seam there.
    float matter = wrappedFbm(vec2(swirl * ribs / 3.14159265 + flow.x * 2.0, lensed * 1.5 + flow.y * 2.0), 2.0 * ribs);
    // Glows fade as eighth powers rather than exponentials; inside its rim the
    // disc brightens a little, where the two agree as well.
    float disc = smoothstep(1.2, 1.6, r) * worldFade((r - 1.6) * (0.9 - 0.4 * b.x) * parameterLane().z);
    // The rim's intensity brightens and broadens its ring.
    float ring = worldFade(abs(r - 1.5) * (18.0 - 8.0 * kick()) * (1.6 - 0.77 * parameterLaneH().z)) * (0.2 + 1.77 * parameterLaneG().w + kick() * 2.0);

    float hue = fract(angle / 6.2831853 + barSweep() + 0.1 * r);
    vec3 disco = worldPalette(hue, vec3(0.55), vec3(0.45), vec3(1.0), vec3(0.0, 0.33, 0.67));
    vec3 hot = mix(vec3(1.0, 0.45, 0.1), vec3(0.7, 0.3, 1.0), matter);

    // 56 facets round the disc, counted round so the first and last meet.
    vec2 facet = vec2(swirl * (56.0 / 6.2831853), r * 7.0);
    vec2 facetCell = floor(facet);
    facetCell.x = mod(facetCell.x, 56.0);
    float glint = step(0.93 - 0.05 * b.z, hash21(facetCell)) * worldFade(length(fract(facet) - 0.5) * 6.0);
    glint *= 0.4 + 2.0 * beatFlash();

#ifdef VRAMA_STYLE
    // The backdrop is too dim to show a second octave.
    float backdrop = 0.0625 + 0.75 * worldNoise(p * 3.0 + t * 0.02);
#else
    float backdrop = fbm(p * 3.0 + t * 0.02);
#endif
    vec3 color = vec3(0.01, 0.008, 0.02) + vec3(0.04, 0.02, 0.06) * backdrop * (flow.z + 0.5);
    color += hot * disc * matter * (0.7 + parameterLane().w * b.w);
    color += disco * glint * disc * 2.0;
    color += mix(vec3(1.0, 0.8, 0.6), disco, 0.5) * ring;
    color *= smoothstep(0.95, 1.15, r);   // the event horizon swallows everything inside
    // Pulses run out through the disc's matter as eruptions, not as rings of their own.
    color += disco * pulseRings(p, vec2(0.0)) * 1.2 * disc * matter * step(1.0, r);
    color *= 1.0 + cueDrives().x + 0.4 * journeyLane().z * cueDrives().y;
    // Encounter rocks drift through the disc, drawn in toward the hole.
    emit(withSourceLayer(color * levelLane().x * 1.3));
}
