#version 450 core
// Billowing Smoke: lit plumes of smoke rising through the storm's flow field.
// Mass thickens the plumes, turbulence curls them, wind leans them, buoyancy
// lifts them faster, lighting sets the light raking across them and
// dissipation thins them as they climb. The bass swells the plumes, kicks
// flash the light inside them.

#define VRAMA_FLOW_FIELD
#include "vrama_procedural_world.glsl"


void main()
{
    vec2 p = worldPoint();
    vec4 b = bands();
    float mass = levelLane().y, turbulence = levelLane().z;
    float wind = parameterLane().y * 0.5, buoyancy = parameterLane().z * 0.5, lighting = parameterLane().w;
    float dissipation = parameterLaneH().z;
    float t = worldTime();

    vec4 flow = flowAt(uv);
    vec2 q = p + flow.xy * 2.0;
    float lean = wind * (p.y + 1.0) * 0.6;
    float across = worldSin((q.x - lean) * 1.6 + 0.5) * 1.3;
    float columns = worldFade(across * across * 2.0);
    float height = clamp((p.y + 1.0) * 0.5, 0.0, 1.0);
    float shape = columns * (0.4 + 1.2 * mass * (0.8 + 0.4 * b.x)) * (1.0 - dissipation * height * 0.9);
    // The curl is worked out once; the light is the density a step towards the lamp.
    vec2 rise = vec2(wind * t * 0.8, t * (0.3 + 1.2 * buoyancy));
    vec2 lightDirection = normalize(vec2(-0.7, 0.6));
#ifdef VRAMA_STYLE
    // One octave of curl, both its components from one lattice, and the
    // step towards the lamp taken along the smoke's slope between
    // neighbouring pixels instead of a second field.
    vec2 curl = latticeNoisePair(q * 1.7 + vec2(0.0, -t * 0.55)) * 0.75 + 0.0625;
    vec2 warped = q + turbulence * curl * 1.4;
    float field = worldFbm(warped * 1.6 - rise);
    vec2 slope = screenSlope(field, warped, 8.0);
    float density = clamp(field * shape * 1.6 - 0.25, 0.0, 1.0);
    float towardsLight = clamp((field + dot(slope, lightDirection * 0.08)) * shape * 1.6 - 0.25, 0.0, 1.0);
#else
    vec2 warped = q + turbulence * vec2(worldFbm(q * 1.7 + vec2(0.0, -t * 0.6)), worldFbm(q * 1.7 + vec2(3.1, -t * 0.5))) * 1.4;
    float density = clamp(worldFbm(warped * 1.6 - rise) * shape * 1.6 - 0.25, 0.0, 1.0);
    float towardsLight = clamp(worldFbm((warped + lightDirection * 0.08) * 1.6 - rise) * shape * 1.6 - 0.25, 0.0, 1.0);
#endif
    float lit = clamp(density - towardsLight + 0.5, 0.0, 1.0);

    vec3 sky = mix(vec3(0.02, 0.02, 0.03), vec3(0.08, 0.06, 0.07), height);
    vec3 smoke = mix(vec3(0.05, 0.05, 0.06), vec3(1.0, 0.85, 0.7), lit * (0.2 + 0.9 * lighting));
    smoke += vec3(1.0, 0.6, 0.3) * density * (kick() * 1.5 + beatFlash() * 0.4) * lighting;
    vec3 color = mix(sky, smoke, density);
    color += flow.zww * vec3(0.25, 0.15, 0.2);
    color = pulseLight(color, p, vec2(0.0, -0.9), 0.375);
    color *= 1.0 + cueDrives().x * 0.5 + 0.3 * b.w;
    emit(color * levelLane().x * 1.3);
}
