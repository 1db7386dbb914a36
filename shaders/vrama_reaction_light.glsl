// The light pass that shows the newest real frame between the world's 30 Hz
// renders, so the picture follows the music at the full 60 Hz:
//   kick and bass   the frame leans toward the viewer on the beat
//   transient, kick a brief lift of brightness
//   highs           a fine chromatic shimmer along the radius that turns slowly with time
//   energy          the edges open up as the music grows, and the lift warms
// With flash safety on, the lean, the lift and the opening of the edges are
// held small, so beats at 60 Hz can never make the picture pump or flash.
//
// reactedColour(uv) is that picture at one point; the fragment stages write it
// to the extended-range target or, at the economy tier, straight to SDR. With
// REACTION_WITHOUT_SHIMMER defined the shimmer is left out: one fetch a pixel
// instead of three.

layout(binding = 0) uniform sampler2D newestFrame;

layout(std140, binding = 0) uniform Audio { vec4 audio; };   // transient, kick, bass, mid
layout(std140, binding = 1) uniform Tone { vec4 tone; };     // highs, energy, intensity, media time (s, mod 1024)
layout(std140, binding = 3) uniform FlashSafety { uint flashSafety; };

float unit(float x) { return isnan(x) ? 0.0 : clamp(x, 0.0, 1.0); }

vec4 reactedColour(vec2 uv)
{
    float transient = unit(audio.x), kick = unit(audio.y), bass = unit(audio.z), mid = unit(audio.w);
    float highs = unit(tone.x), energy = unit(tone.y), intensity = unit(tone.z);
    float time = isnan(tone.w) ? 0.0 : tone.w;
    bool safe = flashSafety != 0u;

    float lean = (0.014 * kick + 0.008 * bass) * intensity;
    float lift = (0.2 * transient + 0.14 * kick) * intensity;
    float opening = 0.12;
    if (safe) {
        lean = min(lean * 0.5, 0.005);
        lift = min(lift * 0.5, 0.04);
        opening = 0.05;
    }

    vec2 fromCentre = uv - 0.5;
    vec2 p = 0.5 + fromCentre * (1.0 - lean);
    vec4 centre = texture(newestFrame, p);
#ifdef REACTION_WITHOUT_SHIMMER
    vec3 c = centre.rgb;
#else
    float turn = time * 0.35;
    vec2 along = normalize(fromCentre + vec2(1e-5)) * 0.8 + 0.2 * vec2(cos(turn), sin(turn));
    vec2 split = along * (0.003 * highs * intensity) * length(fromCentre) * 2.0;
    vec3 c = vec3(texture(newestFrame, p + split).r, centre.g, texture(newestFrame, p - split).b);
#endif

    float edge = smoothstep(0.25, 0.75, length(fromCentre) * 1.41421356);
    c *= 1.0 - edge * opening * (1.0 - energy);

    vec3 warmth = mix(vec3(1.0), vec3(1.04, 1.0, 0.95), mid * energy);
    c = c * (1.0 + lift) * warmth + vec3(lift * 0.03);
    return vec4(max(c, vec3(0.0)), centre.a);
}
