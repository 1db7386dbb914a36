#version 450 core
// Bark: furrows running along the wood, a colour per species, paler on young
// twigs, lit by the sun through its shadow map.

#define TREE_FRAME_BINDING 16
#define TREE_FRAME_BLOCK TreeBranchFragmentFrame
#include "tree_world_common.glsl"
#include "tree_world_shadow_lookup.glsl"

layout(binding = 18) uniform sampler2D sourcedBark;

layout(location = 0) in vec3 worldPosition;
layout(location = 1) in vec3 worldNormal;
layout(location = 2) in vec4 material;
layout(location = 3) in vec2 barkCoordinate;
layout(location = 0) out vec4 color;

void main()
{
    int species = int(material.x + 0.5);
    vec3 bark = species == 0 ? vec3(0.2, 0.14, 0.1)
              : species == 1 ? vec3(0.26, 0.2, 0.14)
              : species == 2 ? vec3(0.32, 0.3, 0.28)
                             : vec3(0.18, 0.15, 0.12);
    bark = mix(bark, vec3(0.3, 0.28, 0.16), 0.12 * material.y);
    float furrow = 0.75 + 0.25 * sin(barkCoordinate.x * 40.0 + 2.0 * sin(barkCoordinate.y * 3.0 + material.z * 20.0));
    // With sourced materials the wood takes the shipped bark picture round the tube.
    if (tree.motion[1].z > 0.5) {
        bark = texture(sourcedBark, barkCoordinate * vec2(1.0, 0.5)).rgb;
        furrow = 1.0;
    }
    vec3 lit = bark * furrow * treeLight(normalize(worldNormal), treeShadowAt(worldPosition));
    color = vec4(lit, 1.0);
}
