#version 450 core
// The landscape's surface: dark slopes lit from the horizon, valley floors
// that glow with the bass and flare on a kick, luminous contour lines that
// climb the mountains with the mids, signature fronts spreading as rings from
// the listener, and distance fog into the horizon's colour. Whatever is the
// same for every pixel (colours scaled by the music, phases) comes ready in
// the landscape's frame record.

#include "vrama_musical_point_common.glsl"

layout(location = 3) in vec3 worldPosition;
layout(location = 4) in vec2 fogAndRing;
layout(location = 0) out vec4 outColor;

void main()
{
    vec3 facet = cross(dFdx(worldPosition), dFdy(worldPosition));
    float height = worldPosition.y;

    // Lit from the horizon, facing up whatever the winding on screen.
    const vec3 light = normalize(vec3(-0.4, 0.55, 0.75));
    float lit = dot(facet, light) * inversesqrt(dot(facet, facet));
    float diffuse = clamp(facet.y < 0.0 ? -lit : lit, 0.0, 1.0);
    vec3 colour = mix(landscape.lowColour.rgb, landscape.highColour.rgb, smoothstep(-1.0, 18.0, height)) *
                  (0.15 + 0.6 * diffuse);

    // Valley floors hold the light of the music in currents that flow up the valley.
    // A smoothed triangle wave stands in for 0.5 + 0.5 sin: the same swell at
    // a fraction of a sine's cost per pixel.
    float wave = 1.0 - abs(2.0 * fract(dot(worldPosition.xz, vec2(0.55, 0.18) * 0.15915494) + landscape.phases.x) - 1.0);
    float current = wave * wave * (3.0 - 2.0 * wave);
    float floorGlow = smoothstep(3.0, -1.0, height) * (0.25 + 0.75 * current * current * current);
    colour += landscape.floorColour.rgb * floorGlow;

    // Contour lines creep upward with the phase; the mids make them bright.
    float contour = fract(height * 0.7 + landscape.phases.y);
    float line = smoothstep(0.06, 0.0, abs(contour - 0.5) - 0.44);
    colour += landscape.contourColour.rgb * line;

    // Signatures spread as rings from where the listener looks.
    colour += landscape.frontColour.rgb * landscapeFrontsAt(fogAndRing.y);

    outColor = vec4(mix(colour, landscape.fogColour.rgb, fogAndRing.x), 1.0);
}
