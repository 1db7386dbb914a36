// Rooted grass: each tuft three blades (three leaf cards) rooted on the
// forest floor round the trees, bending with the wind (when it is on) and
// the field sway. All tufts come in one draw over the expanded card pattern,
// three consecutive cards a tuft. Shared with the shadow pass
// (TREE_SHADOW_PASS).

#define TREE_FRAME_BINDING 2
#define TREE_FRAME_BLOCK TreeGrassFrame
#include "tree_world_common.glsl"
#include "tree_world_leaf_colour.glsl"

layout(location = 2) out vec3 leafColour;   // lit

void main()
{
    int cardIndex = gl_VertexID / 14;
    float id = float(cardIndex / 3);
    int blade = cardIndex % 3;
    int v = gl_VertexID % 14;
    // A sunflower spread over the floor, jittered.
    float radius = 1.2 + 9.5 * sqrt(treeHash(id * 1.37 + 0.5));
    float angle = 2.399963 * id + treeHash(id + 11.0) * 0.8;
    vec2 root = vec2(sin(angle), cos(angle)) * radius + vec2(0.0, -2.5);
    float ground = treeGroundHeight(root);
    float height = 0.18 + 0.22 * treeHash(id * 3.1 + 2.0);
    float turn = 2.0943951 * float(blade) + 6.2831853 * treeHash(id * 5.7);
    vec3 across = vec3(cos(turn), 0.0, sin(turn));
    vec3 facing = vec3(-across.z, 0.0, across.x);

    vec2 p = treeLeafCardPoint(v);
    float sway = tree.lanes[14].x;
    float wind = treeWindOn() * (0.06 + 0.1 * sway) *
                 sin(1.6 * treeTime() + 0.45 * root.x + 0.3 * root.y + 0.5 * float(blade)) +
                 0.05 * tree.lanes[9].x * treeWindOn();
    vec3 lean = vec3(wind, 0.0, 0.4 * wind) + facing * 0.12;
    float bend = p.y * p.y;
    vec3 worldPosition = vec3(root.x, ground, root.y) + across * p.x * 0.05 + vec3(0.0, p.y * height, 0.0) +
                    lean * bend * height * 2.0;
    vec3 worldNormal = normalize(facing + vec3(0.0, 0.4, 0.0));
#ifdef TREE_SHADOW_PASS
    leafColour = vec3(0.0);
    gl_Position = treeShadowProject(worldPosition);
#else
    leafColour = treeLitLeaf(treeLeafColour(-1.0, treeHash(id * 9.3), p.y, 0.0), worldPosition, worldNormal);
    gl_Position = treeProject(worldPosition);
#endif
}
