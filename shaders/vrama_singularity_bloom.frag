#version 450 core
// The Singularity: a dark core flowers through orbiting light, collapse, and
// rebirth. Petals of light orbit a lightless core in a rose that opens and
// closes over the journey; after a climax or an impact the aftermath collapses
// the bloom inward and lets it flower again. The bass swells the petals,
// kicks flash the lensing ring, beats rotate the rose, the flow field stirs
// the orbiting dust. A shoal of six fish weaves through the orbiting light, dark
// against the petals with glowing edges; they swim faster with the music and
// scatter outward when the bloom collapses.

#define VRAMA_FLOW_FIELD
#include "vrama_procedural_world.glsl"

// The shoal, six fish with their orbits, speeds (signed: the way round) and
// sizes fixed here: a software rasteriser works out every fish's place at
// every pixel before it can leave a fish out, so that place must be cheap.
const int fishCount = 6;
const vec4 fishOrbits[fishCount] = vec4[fishCount](   // orbit, speed, size, phase
    vec4(0.55, 0.21, 0.11, 0.0), vec4(0.82, -0.16, 0.13, 2.4), vec4(0.42, 0.25, 0.09, 4.8),
    vec4(0.95, 0.14, 0.12, 1.1), vec4(0.68, -0.19, 0.1, 3.6), vec4(1.1, 0.12, 0.14, 5.5));

// The shoal at `p`: x how much of a fish covers the point, y its glowing
// edge. The fish nearest the point is found first and only it is shaped:
// the software rasteriser runs a loop's whole body for every pixel.
vec2 shoal(vec2 p, float t, float bloom, float collapse, float drive)
{
    float swim = t * (1.0 + drive);
    float reach = (0.75 + 0.3 * bloom) + 0.45 * collapse;
    float nearest = 1e9;
    vec4 chosen = fishOrbits[0];
    vec2 chosenAround = vec2(1.0, 0.0), chosenOffset = vec2(1e3);
    float chosenWeave = 0.0;
    for (int i = 0; i < fishCount; ++i) {
        vec4 f = fishOrbits[i];
        float phase = f.w + f.y * swim;
        float weave = worldSin(t * 1.1 + f.w * 1.7);
        vec2 around = vec2(worldCos(phase), worldSin(phase));
        vec2 d = p - around * vec2(1.0, 0.8) * (f.x * reach + 0.06 * weave);
        float away = dot(d, d) / (f.z * f.z);
        if (away < nearest) {
            nearest = away;
            chosen = f;
            chosenAround = around;
            chosenOffset = d;
            chosenWeave = weave;
        }
    }
    if (nearest > 1.2) return vec2(0.0);
    // Heading along the orbit, tilted by the weave.
    float direction = chosen.y < 0.0 ? -1.0 : 1.0;
    vec2 heading = normalize(vec2(-chosenAround.y, chosenAround.x * 0.8) * direction + chosenAround * 0.3 * chosenWeave);
    vec2 q = vec2(dot(chosenOffset, heading), dot(chosenOffset, vec2(-heading.y, heading.x))) / chosen.z;
    q.y += 0.12 * worldSin(swim * 9.0 + chosen.w) * (0.3 - q.x);   // the tail beats
    float body = length(q * vec2(1.0, 2.4)) - 0.5;
    float tailX = -q.x - 0.42;
    float tail = max(abs(q.y) - tailX * 0.9, max(-tailX, tailX - 0.4));
    float fish = min(body, tail);
    return vec2(smoothstep(0.04, -0.04, fish), worldFade(abs(fish) * 40.0));
}

void main()
{
    vec2 p = worldPoint() - motionCamera().xy * 0.08;
    vec4 b = bands();
    float t = worldTime();
    vec4 flow = flowAt(uv);

    // Aftermath: age in x, strength in y; a young aftermath has collapsed the bloom.
    float age = lanes[2].x;
    float collapse = age >= 0.0 ? lanes[2].y * exp(-age * 0.6) : 0.0;
    float bloom = clamp(0.3 + 0.4 * journeyLane().z + 0.45 * b.x + 0.15 * activity() - 0.8 * collapse, 0.1, 1.4);

    float r = length(p);
    float angle = worldAtan(p.y, p.x) + t * 0.1 * (0.5 + parameterLane().y) + fract(beatPhase()) * 0.12;
    float petals = 5.0 + floor(parameterLaneG().z * 4.0);
    float rose = abs(worldCos(angle * petals * 0.5));
    float petalRadius = (0.25 + 0.55 * rose) * bloom * (0.6 + levelLane().y * 0.6);
    float petal = worldFade(abs(r - petalRadius * 0.85) * 14.0) * rose + smoothstep(petalRadius, 0.0, r) * rose * 0.35;

    float lens = 0.12 + 0.08 * levelLane().y;
    // The lensing ring: brighter the stronger the lensing.
    float ring = worldFade(abs(r - lens * 1.4) * (40.0 - 20.0 * kick())) * (0.15 + 1.59 * levelLane().z + 2.5 * kick());
    // Lensing bends the light of the dust toward the hole: the nearer, the more.
    float lensing = parameterLaneG().y;
    vec2 bent = p * (1.0 - lensing * 1.8 * lens * lens / max(r * r, lens * lens));
    vec2 dust = bent * worldRotation(t * 0.2 / max(r, 0.2)) * 4.0 + flow.xy * 3.0 * parameterLane().z;
    float dustNoise = worldFbm(dust);
    float orbit = dustNoise * dustNoise * dustNoise * worldFade(abs(r - 0.7 * bloom) * 4.0);

    vec3 light = worldPalette(0.72 + 0.25 * r + 0.1 * journeyLane().y + 0.1 * rose, vec3(0.5), vec3(0.5), vec3(1.0), vec3(0.0, 0.33, 0.67));
    vec3 color = vec3(0.008, 0.005, 0.015);
    color += light * petal * (0.8 + activity() + beatFlash() * 0.8 + kick());
    color += light.zyx * orbit * (0.8 + parameterLane().w) * (1.0 + 2.0 * b.z);
    color += vec3(1.0, 0.85, 0.7) * ring;
    // Two jets from the poles, as strong as the jet power drives them, flaring on kicks.
    float jetPower = parameterLaneH().y;
    float jet = worldFade(abs(p.x) * 28.0 / (1.0 + abs(p.y) * 4.0)) * worldFade(abs(p.y) * 0.9) * smoothstep(lens, lens * 2.0, abs(p.y));
    color += vec3(0.55, 0.7, 1.0) * jet * jetPower * (0.5 + 0.8 * kick() + 0.4 * b.w);
    color += vec3(1.0, 0.6, 0.9) * collapse * worldFade(r * 6.0) * 2.0;
    vec2 fish = shoal(p, t, bloom, collapse, 0.6 * kick() + 0.4 * b.w);
    color = mix(color, color * 0.15 + vec3(0.01, 0.015, 0.03), fish.x);
    color += mix(light.zxy, vec3(0.6, 0.9, 1.0), 0.5) * fish.y * (0.5 + 0.5 * activity() + 0.8 * beatFlash());
    color *= smoothstep(lens * 0.9, lens * 1.2, r);   // the core stays dark
    color *= 1.0 + cueDrives().x;
    // The sourced fish weave through the orbiting light, in front of the bloom.
    emit(withSourceLayer(color * levelLane().x * 1.3));
}
