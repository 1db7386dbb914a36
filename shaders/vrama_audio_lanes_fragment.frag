#version 450 core
// The audio-lanes world: the three audio lanes every world receives, drawn so
// they can be read at a glance. The upper part scrolls the band history (one
// column per simulation step, newest at the right edge) as glowing bass, mid
// and high ribbons over the energy line; a ring bursts out of its centre on
// every rhythm event. The lower part holds nine meters: bass, mids, highs,
// energy, kick, onset, transient, waveform peak and the activity level. The
// background takes its hue from the world seed and cross-fades with the
// authored stage weights.

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

layout(std140, binding = 0) uniform AudioLanes {
    vec4 bands;          // bass, mids, highs, energy: 0 … 1.75
    vec4 rhythm;         // kick, onset, transient, waveform peak: 0 … 1.5
    vec4 activity;       // x: activity level 0 … 1
    vec4 stagesOpening;  // stage weights 0 … 3
    vec4 stagesEnding;   // stage weights 4, 5
    vec4 motion;         // x animation time, y seed 0 … 1, z rhythm pulse 0 … 1, w newest history slot
    vec4 aspect;         // width / height, its inverse, narrowness lanes
};

const int historyLength = 128;
layout(std140, binding = 1) uniform BandHistory {
    vec4 history[historyLength];   // band lanes, one per simulation step, a ring
};

const float historyTop = 0.62;   // the band history fills uv.y 0 … 0.62, the meters the rest

vec3 hueColor(float hue)
{
    vec3 k = abs(fract(vec3(hue) + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
    return clamp(k - 1.0, 0.0, 1.0);
}

// A soft band of light around a curve value, brighter under it.
float ribbon(float curve, float y, float width)
{
    float distance = y - curve;
    float line = exp(-distance * distance / (width * width));
    float fill = distance < 0.0 ? 0.18 * exp(distance * 3.0) : 0.0;
    return line + fill;
}

vec3 backgroundColor(vec2 p)
{
    float seedHue = motion.y;
    float stageHue = dot(stagesOpening, vec4(0.0, 1.0, 2.0, 3.0)) + dot(stagesEnding.xy, vec2(4.0, 5.0));
    float hue = fract(seedHue + stageHue / 6.0 + 0.03 * sin(motion.x * 0.21));
    float vignette = 1.0 - 0.55 * dot(p - 0.5, p - 0.5) * 2.0;
    return hueColor(hue) * (0.035 + 0.09 * activity.x) * vignette;
}

vec3 historyColor(vec2 p)
{
    // y = 0 at the top of the target: flip so rising values rise on screen.
    float y = 1.0 - p.y / historyTop;
    float age = (1.0 - p.x) * float(historyLength - 1);
    int newest = int(motion.w + 0.5);
    int slot0 = (newest - int(floor(age)) + 2 * historyLength) % historyLength;
    int slot1 = (slot0 + historyLength - 1) % historyLength;
    vec4 b = mix(history[slot0], history[slot1], fract(age)) / 1.75;

    float fade = 0.35 + 0.65 * p.x;   // older columns dim towards the left
    vec3 c = vec3(0.0);
    c += vec3(1.0, 0.32, 0.12) * ribbon(b.x * 0.9, y, 0.018);
    c += vec3(0.25, 1.0, 0.45) * ribbon(b.y * 0.9, y, 0.014);
    c += vec3(0.3, 0.55, 1.0) * ribbon(b.z * 0.9, y, 0.011);
    c += vec3(0.9) * 0.5 * ribbon(b.w * 0.9, y, 0.006);

    // The rhythm ring, round on any aspect ratio.
    vec2 centre = vec2(0.5, historyTop * 0.5);
    vec2 d = (p - centre) * vec2(aspect.x, 1.0);
    float radius = 0.05 + 0.3 * (1.0 - motion.z);
    float ring = exp(-pow((length(d) - radius) / 0.012, 2.0)) * motion.z;
    c += vec3(1.0, 0.85, 0.6) * ring * (0.6 + 0.4 * rhythm.x / 1.5);
    return c * fade;
}

vec3 meterColor(vec2 p)
{
    float values[9] = float[9](bands.x / 1.75, bands.y / 1.75, bands.z / 1.75, bands.w / 1.75,
                               rhythm.x / 1.5, rhythm.y / 1.5, rhythm.z / 1.5, rhythm.w / 1.5, activity.x);
    vec3 tints[9] = vec3[9](vec3(1.0, 0.32, 0.12), vec3(0.25, 1.0, 0.45), vec3(0.3, 0.55, 1.0), vec3(0.9),
                            vec3(1.0, 0.2, 0.5), vec3(1.0, 0.8, 0.2), vec3(0.6, 0.9, 1.0), vec3(0.8, 0.8, 0.9),
                            vec3(0.7, 0.5, 1.0));
    float column = p.x * 9.0;
    int index = clamp(int(column), 0, 8);
    float inColumn = fract(column);
    if (inColumn < 0.12 || inColumn > 0.88) return vec3(0.0);

    // 0 at the bottom of the meter area, 1 at its top.
    float y = (1.0 - p.y) / (1.0 - historyTop);
    float level = clamp(values[index], 0.0, 1.0);
    float lit = step(y, level * 0.92);
    float cap = exp(-pow((y - level * 0.92) / 0.01, 2.0));
    return tints[index] * (lit * (0.35 + 0.65 * y) + cap);
}

void main()
{
    vec3 c = backgroundColor(uv);
    c += uv.y < historyTop ? historyColor(uv) : meterColor(uv);
    color = vec4(c, 1.0);
}
