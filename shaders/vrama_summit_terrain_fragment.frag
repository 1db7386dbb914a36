#version 450 core
// Sunlit snow with blue shadows, blue glacial ice where the face is steep or
// wind-scoured, dark rock on the sharpest ridges, the take-off ramps standing
// out as packed, shaded lips across the run, and the cloud sea the run drops
// into swallowing everything below it. The music lights the mountain: the
// sun strengthens with the level and flares on kicks, highs glitter in the
// snow, kicks and landings send light down the run and across the face.

#include "vrama_summit_common.glsl"

layout(location = 0) in vec3 worldPosition;
layout(location = 1) in vec2 slope;
layout(location = 2) in float ramp;
layout(location = 3) flat in vec3 sunDirection;
layout(location = 4) flat in vec3 sunColour;
layout(location = 5) flat in vec4 eyeAndCloud;
layout(location = 6) in float spacing;
layout(location = 0) out vec4 colour;

void main()
{
    vec2 p = worldPosition.xz;
    // The crests' slope where this fragment lies on them, not where the
    // lattice's vertices did; the crests begin 25 beside the run.
    vec2 gradient = slope;
    float crestLift = 0.0;
    if (abs(p.x) > 25.0) {
        vec3 carve = summitCarve(p, spacing);
        gradient += carve.yz;
        crestLift = clamp(carve.x / 16.0, 0.0, 1.0);
    }
    vec3 n = normalize(vec3(-gradient.x, 1.0, -gradient.y));
    vec3 eye = eyeAndCloud.xyz;
    vec3 toEye = eye - worldPosition;
    float distanceToEye = length(toEye);
    vec3 sun = sunDirection;

    float steep = 1.0 - n.y;
    float scour = runNoise(p * vec2(0.05, 0.02));
    float ice = smoothstep(0.22, 0.42, steep + scour * 0.25) * smoothstep(6.0, 20.0, abs(p.x));
    float rock = smoothstep(0.5, 0.7, steep + scour * 0.1) * smoothstep(0.35, 0.75, scour);
    vec3 snow = vec3(0.8, 0.83, 0.9);
    vec3 glacier = mix(vec3(0.35, 0.62, 0.85), vec3(0.55, 0.8, 0.95), scour);
    vec3 stone = vec3(0.24, 0.23, 0.25);
    vec3 albedo = mix(mix(snow, glacier, ice), stone, rock);
    albedo = mix(albedo, vec3(0.82, 0.88, 0.97), clamp(ramp * 0.25, 0.0, 0.6));

    float kick = summit.lane[6].w * exp(-summit.lane[6].z * 2.0);
    float landing = exp(-summit.lane[3].w * 2.5);
    float level = summit.lane[1].w;
    float diffuse = max(dot(n, sun), 0.0);
    vec3 skyFill = vec3(0.2, 0.3, 0.5);
    float sunStrength = 0.7 + 0.45 * level + 0.5 * kick;
    vec3 lit = albedo * (diffuse * sunColour * sunStrength + skyFill * (0.35 + 0.25 * n.y));
    // Glints of the snow crystals with the highs.
    float sparkle = fract(scour * 613.0 + dot(floor(p * 3.0), vec2(0.37, 0.61)) + summit.lane[0].x * 0.9);
    float glint = step(0.985 - 0.03 * summit.lane[1].z, sparkle) * diffuse;
    lit += vec3(1.0) * glint * (0.3 + summit.lane[1].z * 2.0);
    // The run brightens with each kick and touch-down; the light runs out
    // across the face from it and fades with the distance.
    float onRun = exp(-pow(p.x / 9.0, 2.0)) * smoothstep(220.0, 10.0, distanceToEye);
    float across = exp(-abs(p.x) / 40.0) * smoothstep(400.0, 20.0, distanceToEye);
    lit += vec3(0.35, 0.55, 0.8) * (onRun * (kick * 1.1 + landing * 0.6) + across * kick * 0.35) * (0.6 + summit.lane[5].w);

    // Spindrift: the powder wind lifts snow off the crests and drives it
    // across the face in streaks, thicker and faster the stronger it blows
    // (none in still air), and the mids and the build stir it up.
    float powderWind = clamp(summit.lane[5].z, 0.0, 1.0);
    float gust = (4.0 + 6.0 * summit.lane[1].y + 5.0 * summit.lane[7].y) * (0.25 + 1.15 * powderWind);
    // The streaks run with the wind, broken up by the scoured snow they blow over.
    float drift = powderWind * powderWind * (0.3 + 0.7 * crestLift) * smoothstep(700.0, 40.0, distanceToEye);
    if (drift > 0.0) {
        float streak = 0.5 + 0.5 * sin((p.x - summit.lane[0].x * gust * 2.0) * 0.08 + p.y * 0.25 + scour * 6.0);
        float blown = drift * (0.25 + 0.75 * smoothstep(0.4, 0.95, streak)) * (0.8 + 0.3 * summit.lane[1].y);
        lit = mix(lit, vec3(0.92, 0.95, 1.0) * (0.55 + 0.5 * diffuse) * sunStrength, min(blown * 0.6, 0.6));
    }

    // Aerial haze, then the cloud sea below.
    float haze = 1.0 - exp(-distanceToEye * 0.0005);
    vec3 hazeColour = mix(vec3(0.7, 0.8, 0.92), vec3(0.95, 0.78, 0.62), smoothstep(0.75, 1.0, summit.lane[3].x));
    lit = mix(lit, hazeColour, haze);
    float cloudLevel = eyeAndCloud.w;
    float below = clamp((cloudLevel - worldPosition.y) / 60.0, 0.0, 1.0);
    float cloudTexture = 0.5 + 0.25 * sin(p.x * 0.011 + summit.lane[0].x * 0.05) * sin(p.y * 0.007 - summit.lane[0].x * 0.03) +
                         0.25 * scour;
    lit = mix(lit, vec3(0.9, 0.92, 0.97) * (0.9 + 0.2 * cloudTexture) * (0.9 + 0.2 * summit.lane[1].y),
              below * (0.7 + 0.3 * cloudTexture) * smoothstep(20.0, 150.0, distanceToEye));
    colour = vec4(lit * (0.75 + 0.35 * summit.lane[2].w) * summitBandLight(), 1.0);
}
