#version 450 core
// The journey's backdrop: the sky (or open water) above the horizon and the
// ground below it, textured from the journey's ground material, scrolling
// with the distance travelled. Glacier Run's ice glows along its fractures,
// the reef's seabed ripples with caustics, the storm floor shimmers, the night
// line shows its rails and the lantern river reflects its moon and lanterns.
// Rainlight Passage's wet street mirrors its windows round a cobbled plaza;
// Stormwatch's swells run with the storm water under the lighthouse beam;
// light shifts over Silk Migration's meadow and flashes silver with the silk
// light; the Archive's boards pool under the chandeliers on the beat; the
// whale's luminous trail crosses Moonwake's seabed; roots glow under the
// mycelium forest; brass rings are inlaid in Clockwork Sky's floor and turn
// with its mechanism; wind drives sand across Amber Dunes toward the sunrise;
// and the atrium's stone warms round its bells as they ring.

layout(location = 0) in vec2 ndc;
layout(location = 1) flat in vec3 eye;
layout(location = 2) flat in vec4 frameLight;   // kick flash, cue strength, cue radius, overall light
// Moonwake: trail points (x, z, glow weight); Lantern River: lanterns in pairs (x, z, x, z).
layout(location = 3) flat in vec4 spots[16];
// The rest of the frame's values, handed on flat: a pixel that read them from
// the block would pay for every value (see new_journey_fullscreen.vert).
layout(location = 19) flat in vec4 frameBands;    // the smoothed bands
layout(location = 20) flat in vec4 frameMotion;   // time, distance, glow control, ground texture present
layout(location = 21) flat in vec4 frameScene;    // moon shadow present, mechanism phase, silk light, aspect
// Moonwake: the current's drift and the whale's effort; Resonant Atrium: the bells' ringing;
// Glacier Run: the fractures' glow; Mycelium Chorus: the roots' glow, steady and pulsing;
// Stormwatch: the lightning's flash.
layout(location = 22) flat in vec4 frameJourney;
// The backdrop's look as its vertices worked it out, where they do.
layout(location = 23) in vec3 vertexColour;
// What the pixels' own detail adds at its fullest and where it shows:
// Stormwatch's foam and the crests' level, Glacier Run's fractures' glow.
layout(location = 24) in vec4 vertexDetail;
// What else they read it with: Mycelium Chorus's ground, what the key light's
// shadow takes at its fullest; Rainlight Passage's, the rain rings' light;
// and the ground's share through the air, in the frame's light; Mycelium
// Chorus's sky, where the clouds lie.
layout(location = 25) in vec4 vertexDetailRead;
layout(location = 0) out vec4 colour;

// Read only where the render style is not fixed at compile time.
layout(std140, binding = 16) uniform JourneyFrameFragment { vec4 journeyFrame[22]; };

#define JOURNEY_ASPECT frameScene.w
#define JOURNEY_TIME frameMotion.x
#define JOURNEY_DISTANCE frameMotion.y
#define JOURNEY_BANDS frameBands
#define JOURNEY_GLOW frameMotion.z
#define JOURNEY_KICK_FLASH frameLight.x
#define JOURNEY_MECHANISM_PHASE frameScene.y
#define JOURNEY_STORM_FLASH frameJourney.x

layout(binding = 17) uniform sampler2D surfaceColour;
layout(binding = 18) uniform sampler2D surfaceNormal;
layout(binding = 20) uniform sampler2D moonShadow;
#define JOURNEY_READS_KEY_SHADOW
layout(binding = 21) uniform sampler2D flowField;
layout(binding = 23) uniform sampler2D plazaColour;
layout(binding = 25) uniform sampler2D volumetricSky;

#include "new_journey_common.glsl"

#include "new_journey_backdrop_look.glsl"

void main()
{
    // Where the backdrop's vertices worked its look out, its pixels take it interpolated.
    // Stormwatch's foam is drawn here, where the crests rise past its
    // threshold, and Glacier Run's hairline fractures in the ice, where the
    // pixel's ray meets the ground. (The ice's texture, read here too, cost
    // the frame 33 million instructions of 253: it is read at the corners.)
    vec3 c = vertexColour;
    if (JOURNEY_STYLE == 6) c += vertexDetail.rgb * smoothstep(0.78, 0.95, vertexDetail.w);
    if (JOURNEY_STYLE == 0 && JOURNEY_BACKDROP_PART == 2u && JOURNEY_LOOK_AT_VERTICES) {
        vec3 d = journeyRay(ndc, JOURNEY_ASPECT);
        c += vertexDetail.rgb * journeyGroundFracture(journeyGroundUV(eye + d * journeyGroundDistance(eye, d)));
    }
    // Mycelium Chorus's roots, the caps' shadows on its floor and the
    // clouds over its sky, each finer than a cell of the grid.
    if (JOURNEY_STYLE == 12 && JOURNEY_BACKDROP_PART == 2u && JOURNEY_LOOK_AT_VERTICES) {
        vec3 d = journeyRay(ndc, JOURNEY_ASPECT);
        vec3 p = eye + d * journeyGroundDistance(eye, d);
        c += vertexDetail.rgb * journeyMyceliumRoot(p);
        if (frameScene.x > 0.5) c -= vertexDetailRead.rgb * (1.0 - journeyKeyLight(12, p, 0.001, 0.0));
    }
    // Rainlight Passage's puddles, the rings the rain spreads on them, the
    // streaks they mirror and the streaks across the sky.
    if (JOURNEY_STYLE == 5 && JOURNEY_BACKDROP_PART == 2u && JOURNEY_LOOK_AT_VERTICES) {
        vec3 d = journeyRay(ndc, JOURNEY_ASPECT);
        vec3 p = eye + d * journeyGroundDistance(eye, d);
        const vec3 mirrored = vec3(d.x, -d.y, d.z);
        const vec3 streaks = journeyRainStreakColour(clamp(mirrored.y, -0.2, 1.0), frameBands) * 0.8 *
                             journeyRainStreak(mirrored, JOURNEY_TIME) * vertexDetailRead.w;
        c += (vertexDetail.rgb + vertexDetailRead.rgb * journeyRainRings(p, JOURNEY_TIME) + streaks) *
             (journeyRainPuddle(p) * vertexDetail.w);
    }
    if (JOURNEY_STYLE == 5 && JOURNEY_BACKDROP_PART == 1u && JOURNEY_LOOK_AT_VERTICES)
        c += vertexDetail.rgb * journeyRainStreak(journeyRay(ndc, JOURNEY_ASPECT), JOURNEY_TIME);
    if (JOURNEY_STYLE == 12 && JOURNEY_BACKDROP_PART == 1u && JOURNEY_LOOK_AT_VERTICES) {
        // The clouds' light over the sky they hide (the vertices' colour less
        // the hidden share), in the frame's light as the vertices' colour is.
        const vec4 clouds = texture(volumetricSky, vertexDetailRead.xy);
        c += journeyUnderClouds(vertexDetail.rgb, vec4(clouds.rgb * frameLight.w, clouds.a)) - vertexDetail.rgb;
    }
    colour = vec4(JOURNEY_LOOK_AT_VERTICES ? c : journeyBackdropColour(ndc), 1.0);
}
