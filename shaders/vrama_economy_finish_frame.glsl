// The economy finish's values that hold for the whole frame, from the vertex
// stage of the output pass that finishes an economy frame
// (vrama_post_economy_vertex) to its pixels, as flat inputs; the helpers that
// work them out are vrama_economy_composite.glsl's. Needs
// vrama_post_look_frame.glsl included first (it says which way they travel).

#include "vrama_economy_composite.glsl"

// xyz: the trails' carry, where this pixel's light was a frame ago
// (economyTrailed); w: economyTrailAmount.
layout(location = 4) flat VRAMA_POST_FRAME_VALUE vec4 trailCarryX;
// xyz: the carry's y row; w: economyKnee.
layout(location = 5) flat VRAMA_POST_FRAME_VALUE vec4 trailCarryY;
// economyGlow.
layout(location = 6) flat VRAMA_POST_FRAME_VALUE vec2 finishGlow;
