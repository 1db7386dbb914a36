#version 450 core
// Neon Tunnel: a flight down an endless tube of neon rings. Depth sets how far
// the tube reaches into the dark, twist winds the walls, speed drives the
// flight, rotation spins the tube and ring density packs the rings. The bass
// swells the rings, the waveform ripples their rims, kicks flare them and each
// beat sends one white ring rushing past the viewer.

#include "vrama_procedural_world.glsl"
#include "vrama_neon_tunnel_frame.glsl"

#ifdef VRAMA_STYLE
// From vrama_neon_tunnel_vertex, the economy tier's vertex stage.
layout(location = 2) in vec2 tunnelPoint;
layout(location = 3) flat in NeonTunnelFrame tunnelFrame;
#endif

void main()
{
#ifdef VRAMA_STYLE
    vec2 p = tunnelPoint;
    NeonTunnelFrame f = tunnelFrame;
#else
    vec2 p = neonTunnelPoint(scenePosition);
    NeonTunnelFrame f = neonTunnelFrame();
#endif
    float r = max(length(p), 0.015);
    float angle = worldAtan(p.y, p.x);
    float wobble = waveformBetween(fract(angle / 6.2831853 + 0.5)) * f.wobbleGain;
    float z = f.reach / (r + wobble);
    float wall = angle + f.wallTurn + f.twist * z * 0.7;

    float ringCoord = (z + f.travel) * f.ringScale;
    float d = abs(fract(ringCoord) - 0.5);
    float ring = exp(-d * d * 140.0 / (1.0 + 0.35 * z)) * f.ringLight;
    float spokes = exp(-abs(fract(wall * 8.0 / 6.2831853) - 0.5) * 30.0) * f.spokeLight;
    float fog = exp(-z * f.fogRate);

    vec3 hue = worldPalette(floor(ringCoord) * 0.13 + f.hueShift, vec3(0.5), vec3(0.5), vec3(1.0), vec3(0.0, 0.33, 0.67));
    vec3 color = hue * ring + vec3(0.2, 0.5, 1.0) * spokes;
    color += vec3(1.0, 0.95, 1.0) * exp(-abs(z - f.beatDepth) * 9.0) * f.beatLight;

    color *= fog;
    color += vec3(0.5, 0.2, 0.9) * exp(-r * 7.0) * f.coreLight;
    // Rings of light running outwards are this world's own forms: a pulse
    // brightens its light as it passes.
    color *= 1.0 + pulseRings(p, vec2(0.0)) * 0.6;
    emitLit(color * f.light);
}
