// A soft round particle, added onto the scene (vrama_spatial_particle_fragment),
// or, where the function defines SPATIAL_PARTICLES_OVER_REDUCED_SCENE first,
// added onto the target over the economy tier's reduced scene brought up to
// it (vrama_spatial_particle_over_reduced): drawn at the target's size, a
// rain streak a pixel or less across stays whole where the reduced scene
// would break it into dashes, and it is hidden where the scene's reduced
// depth at its pixel lies in front of it.

layout(location = 0) in vec2 quad;
layout(location = 1) in vec4 tint;
layout(location = 0) out vec4 color;

#ifdef SPATIAL_PARTICLES_OVER_REDUCED_SCENE
// Lane 4 holds the target's size in this pass.
layout(std140, binding = 16) uniform SpatialFrameFragment { vec4 fragmentFrame[25]; };
layout(binding = 21) uniform sampler2D sceneDepth;
#endif

void main()
{
    float r = dot(quad, quad);
    if (r > 1.0) discard;
#ifdef SPATIAL_PARTICLES_OVER_REDUCED_SCENE
    vec2 reduced = vec2(textureSize(sceneDepth, 0));
    ivec2 texel = ivec2(gl_FragCoord.xy * reduced / max(fragmentFrame[4].xy, vec2(1.0)));
    if (gl_FragCoord.z > texelFetch(sceneDepth, min(texel, ivec2(reduced) - 1), 0).r) discard;
#endif
    float falloff = exp(-3.0 * r);
    vec3 c = tint.rgb * falloff;
    color = vec4(any(isnan(c)) ? vec3(0.0) : max(c, vec3(0.0)), 0.0);
}
