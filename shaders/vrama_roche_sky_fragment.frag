#version 450 core
// A black lunar sky: a dense star field that twinkles on onsets, a faint
// band of the galaxy, and the ringed planet whose tides pull at the moon. The
// planet's night side glows with aurora as the bass and the build rise, its
// rings brighten with impacts and kicks, and its light warms as the journey
// moves from chapter to chapter.

#include "vrama_roche_common.glsl"

layout(location = 0) in vec3 direction;
layout(location = 0) out vec4 colour;

vec3 stars(vec3 ray)
{
    vec3 cell = floor(ray * 260.0);
    uint h = runHash(uint(int(cell.x) * 73856093) ^ uint(int(cell.y) * 19349663) ^ uint(int(cell.z) * 83492791));
    float presence = float(h & 0xFFFu) / 4095.0;
    if (presence < 0.985) return vec3(0.0);
    vec3 centre = (cell + 0.5) / 260.0;
    float d = length(ray - normalize(centre)) * 260.0;
    float twinkle = 0.75 + 0.25 * sin(roche.lane[0].x * (3.0 + float((h >> 12) & 7u)) + float(h >> 20));
    float onset = 1.0 + 1.6 * roche.lane[2].y * float((h >> 8) & 1u);
    float brightness = (presence - 0.985) / 0.015 * twinkle * onset;
    vec3 tint = mix(vec3(0.7, 0.8, 1.0), vec3(1.0, 0.85, 0.7), float((h >> 16) & 0xFFu) / 255.0);
    return tint * brightness * exp(-d * d * 3.0) * 1.6;
}

// The planet: banded gas giant lit from the side, with an aurora on the dark limb.
vec4 planet(vec3 ray, vec3 centreDirection, float angularRadius, out float hitDistance)
{
    hitDistance = 1e9;
    float c = dot(ray, centreDirection);
    float s2 = 1.0 - c * c;
    float r = sin(angularRadius);
    if (c <= 0.0 || s2 > r * r) return vec4(0.0);
    float t = c - sqrt(r * r - s2);
    hitDistance = t;
    vec3 n = normalize(ray * t - centreDirection);
    float latitude = dot(n, vec3(0.15, 0.98, 0.1));
    float bands = sin(latitude * 22.0 + sin(latitude * 7.0 + roche.lane[0].x * 0.05) * 1.4);
    vec3 albedo = mix(vec3(0.78, 0.62, 0.45), vec3(0.93, 0.85, 0.7), 0.5 + 0.5 * bands);
    albedo = mix(albedo, vec3(0.55, 0.38, 0.3), smoothstep(0.6, 0.95, abs(latitude)) * 0.6);
    float journeyWarmth = roche.lane[3].x;
    albedo *= mix(vec3(0.9, 0.95, 1.05), vec3(1.1, 0.92, 0.8), journeyWarmth);
    float light = max(dot(n, rocheSunDirection), 0.0);
    float rim = pow(1.0 - max(dot(n, -ray), 0.0), 3.0);
    float aurora = (0.25 + 0.9 * min(roche.lane[1].x, 1.5) + 0.8 * roche.lane[8].y) * rim *
                   smoothstep(0.2, -0.3, dot(n, rocheSunDirection));
    vec3 lit = albedo * (0.03 + 1.25 * light) + vec3(0.3, 0.9, 0.8) * aurora * 0.7 +
               vec3(0.5, 0.7, 1.0) * rim * 0.25 * light;
    return vec4(lit, 1.0);
}

// The rings: a tilted annulus around the planet, dusty bands with gaps.
vec4 rings(vec3 ray, vec3 centreDirection, float planetDistance, float planetRadius, float planetHit)
{
    vec3 centre = centreDirection * planetDistance;
    vec3 normal = normalize(vec3(0.25, 0.92, -0.3));
    float denom = dot(ray, normal);
    if (abs(denom) < 1e-4) return vec4(0.0);
    float t = dot(centre, normal) / denom;
    if (t <= 0.0) return vec4(0.0);
    float radius = length(ray * t - centre) / planetRadius;
    if (radius < 1.35 || radius > 2.6) return vec4(0.0);
    bool behindPlanet = planetHit < t * 0.999 && planetHit < 1e8;
    float band = 0.55 + 0.45 * sin(radius * 38.0) * sin(radius * 11.0 + 1.3);
    float gap = smoothstep(0.0, 0.03, abs(radius - 1.95)) * smoothstep(0.0, 0.02, abs(radius - 2.3));
    float edge = smoothstep(1.35, 1.45, radius) * smoothstep(2.6, 2.45, radius);
    float density = band * gap * edge;
    float kick = roche.lane[6].w * exp(-roche.lane[6].z * 2.5);
    float glow = 0.55 + 0.6 * roche.lane[8].z + 0.5 * kick + 0.3 * roche.lane[5].w * roche.lane[5].y;
    vec3 tint = mix(vec3(0.85, 0.78, 0.66), vec3(0.7, 0.85, 1.0), 0.5 + 0.5 * sin(radius * 5.0));
    // The planet's shadow falls across the far side of the rings.
    vec3 point = ray * t - centre;
    float shadow = dot(point, -rocheSunDirection) > 0.0 &&
                           length(point - dot(point, -rocheSunDirection) * -rocheSunDirection) < planetRadius
                       ? 0.15
                       : 1.0;
    return behindPlanet ? vec4(0.0) : vec4(tint * glow * shadow, density * 0.85);
}

void main()
{
    vec3 ray = normalize(direction);
    vec3 sky = vec3(0.004, 0.005, 0.01);
    float galaxy = exp(-pow(dot(ray, normalize(vec3(0.3, 0.5, -0.8))) * 4.0, 2.0));
    sky += vec3(0.05, 0.045, 0.06) * galaxy * (0.6 + 0.4 * sin(ray.x * 40.0 + ray.y * 23.0));
    sky += stars(ray);

    vec3 centreDirection = normalize(rochePlanetDirection);
    float angularRadius = 0.2;
    float planetHit;
    vec4 body = planet(ray, centreDirection, angularRadius, planetHit);
    float planetDistance = 100.0;
    float planetRadius = planetDistance * sin(angularRadius);
    if (planetHit < 1e8) planetHit *= planetDistance;
    vec4 ring = rings(ray, centreDirection, planetDistance, planetRadius, planetHit);
    // A thin haze of light around the planet.
    float halo = exp(-max(acos(clamp(dot(ray, centreDirection), -1.0, 1.0)) - angularRadius, 0.0) * 16.0);
    sky += vec3(0.25, 0.3, 0.4) * halo * 0.08 * (1.0 + roche.lane[1].x);

    vec3 result = mix(sky, body.rgb, body.a);
    result = mix(result, ring.rgb, ring.a);
    colour = vec4(result * rocheBandLight(), 1.0);
}
