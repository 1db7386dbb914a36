#version 450 core
// Analog Nightmare: a dying broadcast with something surfacing in it. Feedback
// echo ghosts the picture, scanline density sets the lines, tracking error
// tears bands of the frame sideways, chroma drift pulls the colour channels
// apart, signal integrity holds back the static. An entity surfaces in the
// noise: its presence, its head's motion and how far its surface dissolves
// come from the second group. Kicks tear the tracking and bring it closer.

#define VRAMA_FLOW_FIELD
#include "vrama_procedural_world.glsl"

// The economy tier draws the grid rows the entity cannot reach (above and
// below its band) with a copy that leaves it out (style 1): the software
// rasteriser would otherwise trace it at every pixel.
#ifdef VRAMA_STYLE
const bool entityShown = VRAMA_STYLE != 1u;
#else
const bool entityShown = true;
#endif

float entityAt(vec2 p, float t, float presence, float headMotion, float dissolution, float approach, bool dissolves)
{
    vec2 head = p - vec2(worldSin(t * 0.7) * 0.15, worldSin(t * 0.43) * 0.05) * headMotion;
    head /= 0.7 + 0.3 * approach;
    if (dot(head, head) > 0.3) return 0.0;   // most of the frame is empty room
    float skull = smoothstep(0.5, 0.42, length(head * vec2(1.25, 0.9)));
    float eyes = smoothstep(0.07, 0.03, length(vec2(abs(head.x) - 0.16, head.y - 0.05)));
    float mouth = smoothstep(0.03, 0.0, abs(head.y + 0.22 + 0.03 * worldSin(head.x * 20.0))) * step(abs(head.x), 0.15);
    float dissolve = dissolves ? step(dissolution * 0.8, worldNoise(head * 9.0 + t * 0.3)) : 1.0;
    return presence * (skull * 0.35 * dissolve - eyes * 0.3 + eyes * 1.2 * (0.5 + 0.5 * worldSin(t * 3.0)) + mouth * 0.5);
}


void main()
{
    vec2 p = worldPoint();
    vec4 b = bands();
    float echo = levelLane().y, scanlines = levelLane().z;
    float tracking = parameterLane().y * 0.5, chroma = parameterLane().z * 0.5, integrity = parameterLane().w;
    float presence = parameterLaneG().x, headMotion = parameterLaneG().y, dissolution = parameterLaneG().z;
    float t = worldTime();

    vec4 flow = flowAt(uv);
    float row = floor((p.y + 1.0) * 40.0);
    float tearBand = step(0.75 - 0.4 * tracking * (0.5 + kick()), valueNoise(vec2(row * 0.15, t * 3.0)));
    float tear = tearBand * tracking * (0.15 + 0.4 * kick()) * (hash11(row + floor(t * 12.0)) - 0.3);
    // A pulse rolls through the tape: the rows it crosses, above and below
    // the middle, tear sideways as it passes.
    float rollingRow = (row + 0.5) / 40.0 - 1.0;
    tear += pulseRings(vec2(0.0, rollingRow), vec2(0.0)) * 0.12 * (hash11(row * 1.7 + 3.0) - 0.5);
    vec2 q = p + vec2(tear + flow.x * 0.2, 0.0);
    float approach = clamp(kick() * 0.6 + b.x * 0.4, 0.0, 1.0);
    // The colour channels part further the more the chroma drifts: slowly at
    // first, widely at the top of the range.
    float drift = 0.01 + 0.06 * chroma * (chroma / 0.48) * (chroma / 0.48) * (0.5 + b.y);

    float room = 0.08 + 0.05 * worldNoise(q * 3.0 + t * 0.1) + 0.04 * (1.0 - abs(q.y));
#ifdef VRAMA_STYLE
    // One look at the entity: red and blue step along its slope between
    // neighbouring pixels by the chroma drift, which keeps its fringes.
    float green = entityShown ? entityAt(q, t, presence, headMotion, dissolution, approach, true) : 0.0;
    float fringe = entityShown ? clamp(dFdx(green) / dFdx(q.x) * drift, -1.4, 1.4) : 0.0;
    vec3 picture = room + vec3(green + fringe, green, green - fringe);
#else
    vec3 picture = room + vec3(entityAt(q + vec2(drift, 0.0), t, presence, headMotion, dissolution, approach, true),
                               entityAt(q, t, presence, headMotion, dissolution, approach, true),
                               entityAt(q - vec2(drift, 0.0), t, presence, headMotion, dissolution, approach, true));
#endif
    // The echo: the picture a moment ago, shifted and fading.
#ifdef VRAMA_STYLE
    const bool echoDissolves = false;   // the faint echo keeps its surface whole here
#else
    const bool echoDissolves = true;
#endif
    float echoed = entityShown ? entityAt(q * 1.04 + vec2(0.06, 0.0), t - 0.3, presence, headMotion, dissolution, approach, echoDissolves) : 0.0;
    picture += echo * 0.5 * (room + echoed);

    float staticNoise = hash21(floor(uv * vec2(320.0, 180.0)) + floor(t * 30.0));
    picture = mix(picture, vec3(staticNoise) * 0.5, (1.0 - integrity) * (0.35 + 0.4 * b.z));
    float lines = 0.75 + 0.25 * worldSin((p.y + 1.0) * (60.0 + 240.0 * scanlines));
    vec3 color = picture * lines * vec3(0.85, 1.0, 0.9);
    color += vec3(0.8, 0.9, 1.0) * waveformAcross(uv.x) * worldFade(abs(p.y - 0.8) * 20.0) * 0.2;
    color *= 1.0 - 0.3 * length(p * vec2(0.5, 0.8)) + 0.3 * beatFlash();
    color *= 1.0 + cueDrives().x * 0.6;
    emit(color * levelLane().x * 1.5);
}
