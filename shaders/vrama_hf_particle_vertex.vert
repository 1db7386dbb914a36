#version 450 core
// One matter particle as a camera-facing quad (6 vertices per instance):
// sized by its record and by the music, stretched along its motion for the
// fast ones (rain), faded in and out over its life.

#define VRAMA_HF_UNIFORMS_BINDING 1
#include "vrama_hf_uniforms.glsl"
#include "vrama_hf_camera.glsl"

layout(std430, binding = 0) readonly buffer Particles { vec4 particles[]; };

layout(location = 0) out vec2 corner;
layout(location = 1) out vec4 colour;

void main()
{
    const vec2 corners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));
    uint i = uint(gl_InstanceID);
    corner = corners[gl_VertexID % 6];
    if (i * 3u + 2u >= uint(particles.length()) || i >= hfSurfaceGrid.w) {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        colour = vec4(0.0);
        return;
    }
    vec4 position = particles[i * 3u];
    vec4 velocity = particles[i * 3u + 1u];
    vec4 look = particles[i * 3u + 2u];
    HfCamera camera = hfCamera();
    vec4 centre = hfClip(camera, position.xyz);
    vec3 ahead = hfProject(camera, position.xyz + velocity.xyz * 0.03);
    vec2 along = ahead.xy - centre.xy;
    // Below the medium particle detail (55 % drawn) the drawn particles grow
    // to cover the area of the ones left out, so the matter does not thin and
    // dim with the detail.
    float share = hfEventTiming.z > 0.0 ? hfEventTiming.z : 1.0;
    float cover = sqrt(max(0.55 * (hfWorld() == 5 ? 0.3 : 1.0) / share, 1.0));
    // Worldheart's matter swarms between the eye and the globe: answering the
    // music as strongly as the other worlds' does, it swelled into a white
    // blizzard that hid the Earth, so it answers half as strongly.
    float response = hfFiller() == hfFillerWorld && hfWorld() == 1 ? 0.5 : 1.0;
    float size = velocity.w * cover * (1.0 + response * (0.8 * max(hfPulses.x, 0.0) + 0.4 * max(hfBands.w, 0.0))) * hfFocal /
                 max(hfProject(camera, position.xyz).z, 0.2);
    vec2 offset = vec2(corner.x * size / max(hfView.x, 0.01), corner.y * size);
    if (length(along) > size * 1.5) offset += along * (corner.y * 0.5);
    gl_Position = vec4(centre.xy + offset, centre.z, centre.w);
    float fade = clamp(position.w * 2.0, 0.0, 1.0);
    // The matter brightens with the bass and, in a high-fidelity world,
    // sparkles with the highs.
    float highs = hfFiller() == hfFillerWorld ? 0.3 * max(hfBands.z, 0.0) - 0.15 : 0.0;
    float glow = 0.5 + highs + response * (0.6 * max(hfBands.x, 0.0) + 1.2 * max(hfPulses.x, 0.0) + 0.8 * hfDrives.y);
    colour = vec4(look.rgb * glow, 0.55 * fade);
}
