#version 450 core
// The tidal horizon's stars: one draw of six vertices per star (gl_VertexID / 6
// is the star), each a small quad at a hashed place in the sky above the
// horizon. They come out as the daylight fades, twinkle with the highs and
// flare on the beat.

#include "vrama_procedural_uniforms.glsl"
#include "vrama_tidal_sky.glsl"

// Locations 0 and 1 carry two-component values, as in every vertex stage here.
layout(location = 0) out vec2 corner;
layout(location = 1) out vec2 screenCoordinate;
layout(location = 2) out float brightness;

void main()
{
    int star = gl_VertexID / 6;
    const vec2 corners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));
    corner = corners[gl_VertexID % 6];
    float s = float(star);
    float aspect = worldAspect();
    vec2 place = vec2((hash11(s * 1.37 + 0.5) * 2.0 - 1.0), tidalHorizonHeight + 0.03 + pow(hash11(s * 2.71 + 1.3), 0.8) * (1.0 - tidalHorizonHeight));
    float magnitude = pow(hash11(s * 5.13 + 2.1), 6.0);
    float night = 1.0 - tidalDaylight();
    float twinkle = 0.7 + 0.3 * sin(worldTime() * (2.0 + 6.0 * hash11(s)) + s) * (0.5 + bands().z);
    brightness = night * (0.15 + 1.6 * magnitude) * twinkle * (1.0 + 0.8 * beatFlash() * magnitude);
    float size = (1.2 + 2.5 * magnitude) / 360.0;
    vec2 position = place + corner * vec2(size / aspect, size) * (1.0 + 0.5 * kick() * magnitude);
    screenCoordinate = vec2(position.x * 0.5 + 0.5, 0.5 - position.y * 0.5);
    // A star that cannot be seen collapses to nothing and costs no fragments.
    gl_Position = brightness > 0.01 ? vec4(position, 0.0, 1.0) : vec4(2.0, 2.0, 0.0, 1.0);
}
