// The fragment stage's blocks of the spatial procedural worlds: slot n at
// binding 16 + n. Members of the two stages' blocks are global names, so the
// fragment's differ and are renamed for vrama_spatial_common.glsl.

layout(std140, binding = 16) uniform SpatialFrameFragment { vec4 fragmentFrame[25]; };
// The pulse ring is a uniform block: every fragment reads all eight pulses, and
// uniform reads are what a per-fragment loop over them can afford.
layout(std140, binding = 17) uniform SpatialPulsesFragment { SpatialPulse pulses[8]; };
layout(std140, binding = 18) uniform SpatialViewFragment { vec4 fragmentView[15]; };
#define frame fragmentFrame
#define view fragmentView
