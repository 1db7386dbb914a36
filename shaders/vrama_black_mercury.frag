#version 450 core
// Black Mercury: an infinite ocean of dark chrome. A glossy heightfield of
// heavy waves stretches to the horizon and mirrors a pale moon and a deep
// sky; the mercury flow field drifts its currents, the bass heaves the swell,
// kicks raise ferrofluid spikes, the newest waveform ripples the near surface
// and each beat runs a sheen across the chrome.

#define VRAMA_FLOW_FIELD
#include "vrama_procedural_world.glsl"

// The economy tier draws the rows wholly above the horizon with the sky
// alone (style 1) and those wholly below with the sea alone (style 2): the
// software rasteriser would otherwise run both sides at every pixel.
#ifdef VRAMA_STYLE
const uint mercuryRegion = VRAMA_STYLE;
#else
const uint mercuryRegion = 0u;
#endif

// Ferro spikes: taller and broader-footed the more of them the fluid raises.
float spikeAt(vec2 q, float spikes)
{
    vec2 cell = fract(q * 1.4) - 0.5;
    return spikes * (0.35 + 1.2 * parameterLaneG().y) * worldFade(dot(cell, cell) * 30.0 / (0.45 + parameterLaneG().y)) * hash21(floor(q * 1.4));
}

float swellAt(vec2 q, float t)
{
    float h = worldSin(q.x * 0.9 + q.y * 0.4 + t * 0.7) * 0.5 + worldSin(q.x * 0.5 - q.y * 1.3 + t * 0.5) * 0.35 + worldSin(q.x * 2.3 + q.y * 1.9 - t * 1.3) * 0.12;
#ifndef VRAMA_STYLE
    h += worldSin(dot(q, vec2(1.7, 2.3)) - t * 1.1) * 0.15;   // the economy tier's chop is the third train alone
#endif
    return h;
}

float heightAt(vec2 q, float t, float spikes) { return swellAt(q, t) + spikeAt(q, spikes); }

void main()
{
    vec2 p = worldPoint();
    // The camera glides slowly along the shore, as far as "cameraGlide" takes it.
    p.x += parameterLaneG().w * 0.35 * sin(0.07 * worldTime() + 1.2);
    vec4 b = bands();
    float t = worldTime() * (0.2 + parameterLane().y * 0.8);
    float horizon = 0.18 + motionCamera().y * 0.05;
    vec2 moonCentre = vec2(0.6, 0.55);
    // The moon's size; its halo grows with it.
    float moonRadius = max(0.087 + 0.16 * (parameterLaneH().y - 0.84), 0.01);
    float moonlight = parameterLaneH().z;
    // The glow and the trails add their own light only above their defaults
    // (0.52 and 0.6), where the chrome stays dark and still; below them the
    // post's bloom and trails alone soften.
    float glow = smoothstep(0.52, 1.0, parameterLaneH().w);
    float trails = smoothstep(0.6, 1.0, lanes[7].w);

    // Glows and fades as eighth powers rather than exponentials.
    vec3 sky = mix(vec3(0.008, 0.008, 0.018), vec3(0.05, 0.055, 0.08), worldFade(abs(p.y - horizon) * 3.0));
    vec3 color;
    if (mercuryRegion == 1u || (mercuryRegion == 0u && p.y > horizon)) {
        float fromMoon = length(p - moonCentre);
        float moon = smoothstep(moonRadius, moonRadius - 0.005, fromMoon);
        // The glow spreads a wide halo about the moon, bright enough at its
        // heart for the bloom to take it up.
        float halo = worldFade(fromMoon * (0.7 / moonRadius)) * 0.2 + worldFade(fromMoon * (0.28 / moonRadius)) * glow * 1.2;
        color = sky + vec3(0.9, 0.92, 1.0) * (moon + halo * moonRadius * moonRadius / 0.0076) * moonlight;
    } else {
        float depth = 0.5 / (horizon - p.y + 0.01);
        // The currents carry the surface as far as their speed takes it
        // against its default (0.62): not at all when they stand still, and
        // the swell rolls in ever faster above the default, where the
        // current races (three and a quarter times as fast at the top).
        float current = parameterLaneH().x * (1.0 + 6.0 * max(parameterLaneH().x - 0.62, 0.0));
        vec2 q = vec2(p.x * depth, depth + t * 0.8 * current);
        vec4 flow = flowAt(uv);
        q += flow.xy * (2.0 * parameterLaneH().x / 0.62);
        float swell = levelLane().y * (0.6 + b.x);
        // The spikes stand a little even between kicks, the more the more there are.
        float spikes = (0.2 + 0.9 * parameterLaneG().y + 2.5 * kick()) * levelLane().z;
        // The spike's own height, kept apart: its crest catches the moon.
        float spike = spikeAt(q, spikes);
        float h = (swellAt(q, t) + spike) * swell;
        float ripple = waveformThereAndBack(q.x * 0.05 + 0.5) * 0.3 * worldFade(depth * 0.3);
#ifdef VRAMA_STYLE
        // The slope from the neighbouring pixels' heights rather than from two
        // more samples of the surface. A quad straddling the horizon mixes in
        // sky pixels, whose depth runs off to infinity: such a slope is dropped.
        vec2 slope = screenSlope(h, q, 8.0);
        slope = any(isnan(slope)) ? vec2(0.0) : slope;
        vec3 normal = normalize(vec3(-slope.x, 1.0, -slope.y + ripple));
#else
        float e = 0.05;
        float hx = heightAt(q + vec2(e, 0.0), t, spikes) * swell;
        float hz = heightAt(q + vec2(0.0, e), t, spikes) * swell;
        vec3 normal = normalize(vec3(-(hx - h) / e, 1.0, -(hz - h) / e + ripple));
#endif
        vec3 view = normalize(vec3(p.x, p.y - horizon - 0.3, -1.0));
        vec3 reflected = reflect(view, normal);
        float skyLight = clamp(reflected.y * 1.5 + 0.3, 0.0, 1.0);
        // Whole powers by squaring: a general power costs the software rasteriser a logarithm and an exponential.
        float glint = max(dot(reflected, normalize(vec3(moonCentre.x, 0.5, -1.0))), 0.0);
        float glint16 = glint * glint;
        glint16 *= glint16;
        glint16 *= glint16;
        glint16 *= glint16;
        float glint128 = glint16 * glint16;
        glint128 *= glint128;
        glint128 *= glint128;
        float moonGlint = glint128 * glint128 * glint128 * glint16;   // the 400th power
        // The trails smear each glint along the swell's travel, up and down
        // the screen: its lobe narrows across that way alone.
        vec3 moonward = normalize(vec3(moonCentre.x, 0.5, -1.0));
        float smearedGlint = max(dot(normalize(vec3(reflected.x, mix(reflected.y, moonward.y, 0.85), reflected.z)), moonward), 0.0);
        float smeared16 = smearedGlint * smearedGlint;
        smeared16 *= smeared16;
        smeared16 *= smeared16;
        smeared16 *= smeared16;
        float smeared128 = smeared16 * smeared16;
        smeared128 *= smeared128;
        smeared128 *= smeared128;
        float grazing = 1.0 - max(dot(-view, normal), 0.0);
        grazing *= grazing;
        float fresnel = 0.2 + 0.8 * grazing * grazing;
        float sheen = worldFade(abs(fract(q.y * 0.05 - fract(beatPhase())) - 0.5) * 20.0) * beatFlash();
        color = vec3(0.015, 0.016, 0.02);
        // The moonlight silvers the sky the chrome mirrors.
        color += mix(vec3(0.02, 0.022, 0.03), vec3(0.16, 0.17, 0.22), skyLight) * fresnel * parameterLane().w * (0.5 + 0.6 * moonlight);
        color += vec3(1.0, 0.97, 0.9) * (moonGlint * 1.5 + smeared128 * trails * 1.2) * moonlight;
        // The glow haloes the moon's reflection and the glints about it.
        color += vec3(0.9, 0.92, 1.0) * glint16 * glint16 * glow * 0.9 * moonlight * fresnel;
        // The sheen each beat runs across the chrome leaves a wake as long as the trails.
        float passed = fract(q.y * 0.05 - fract(beatPhase())) - 0.5;
        float wake = passed < 0.0 ? worldFade(-passed * 14.0 / max(trails, 0.05)) * trails : 0.0;
        color += vec3(0.35, 0.4, 0.55) * (sheen + wake * 0.5 * beatFlash()) * fresnel;
        // The sharp crests of the tallest spikes stand into the moonlight and
        // shine as metal does: a low spike's rounded top mirrors the dark sky
        // around it, a tall one's tip the moon.
        float crest = max(spike * swell - 2.0, 0.0);
        color += vec3(0.9, 0.92, 1.0) * crest * crest * 0.06 * (1.0 + glow) * moonlight * worldFade(depth * 0.04);
        color = mix(sky, color, worldFade(depth * 0.015));
    }
    color = pulseLight(color, p, vec2(0.0, horizon - 0.3), 0.45);
    color *= 1.0 + cueDrives().x * 0.6 + 0.3 * b.w;
    emit(color * levelLane().x * 1.4);
}
