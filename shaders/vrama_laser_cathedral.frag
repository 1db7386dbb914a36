#version 450 core
// Laser Palace: architectural depth. Receding gothic arches frame a vanishing
// point; laser beams fan out from the far end through drifting haze carried
// by the flow field. The bar sweeps the beam fan, every beat flashes it, the
// kick widens the beams and the highs make the haze sparkle; the arches pass
// by at the pace of the motion controller's travel clock.

#define VRAMA_FLOW_FIELD
#include "vrama_procedural_world.glsl"

void main()
{
    vec2 p = worldPoint();
    vec4 b = bands();
    vec2 vanish = vec2(worldSin(worldTime() * 0.13) * 0.3, 0.08) * parameterLane().w + motionCamera().xy * 0.1;
    vec2 q = p - vanish;

    // Arches: a rounded-top frame repeated in depth.
    float travel = motionPhases().x * 0.6 + worldTime() * (0.2 + 0.5 * parameterLane().y);
    float archShape = max(abs(q.x) * 1.1, q.y > 0.0 ? length(q * vec2(1.1, 0.9)) : abs(q.x) * 1.1);
    archShape = max(archShape, -q.y * 0.8);
    float depth = 0.6 * levelLane().y / max(archShape, 0.02);
    // Glows fade as eighth powers rather than exponentials.
    float ribs = worldFade(abs(fract(depth + travel) - 0.5) * 22.0) * worldFade(depth * 0.12);
    float columns = worldFade(abs(fract(q.x * 3.0 * parameterLane().z / max(abs(q.y) + 0.3, 0.1)) - 0.5) * 14.0) * 0.15;

    // The beam fan.
    float beamCount = 6.0 + floor(18.0 * levelLane().z);
    float angle = worldAtan(q.y, q.x) + barSweep() * 0.8 + worldSin(worldTime() * 0.4) * 0.2;
    float beam = abs(fract(angle * beamCount / 6.2831853) - 0.5);
    float width = 0.02 + 0.05 * kick() + 0.03 * b.x;
    float beams = smoothstep(width, 0.0, beam) * smoothstep(0.0, 0.4, length(q)) * (0.3 + beatFlash() + b.y);

    vec4 flow = flowAt(uv);
#ifdef VRAMA_STYLE
    // One octave of haze: it is soft, and lit only where a beam crosses it.
    float haze = (0.0625 + 0.75 * worldNoise(p * 2.5 + flow.xy * 3.0 + worldTime() * 0.05)) * (0.5 + flow.z + flow.w);
#else
    float haze = worldFbm(p * 2.5 + flow.xy * 3.0 + worldTime() * 0.05) * (0.5 + flow.z + flow.w);
#endif
    float sparkle = step(0.985 - 0.03 * b.z, hash21(floor(p * 180.0) + floor(worldTime() * 20.0))) * b.z;

    vec3 laser = mix(vec3(0.1, 0.9, 0.6), vec3(0.9, 0.15, 1.0), 0.5 + 0.5 * worldSin(barPhase() * 6.2831853));
    vec3 color = vec3(0.05, 0.06, 0.12) * haze;
    color += vec3(0.6, 0.55, 0.8) * (ribs * 0.6 + columns) * (0.4 + activity());
    color += laser * beams * (0.6 + haze);
    color += laser * worldFade(length(q) * 5.0) * (0.6 + kick() * 2.0 + cueDrives().x);
    color += vec3(0.9) * sparkle;
    color = pulseLight(color, q, vec2(0.0), 0.9);
    color *= 1.0 + 0.5 * journeyLane().z * lanes[7].y;
    emit(color * levelLane().x * 1.3);
}
