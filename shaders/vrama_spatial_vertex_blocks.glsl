// The vertex stage's blocks of the spatial procedural worlds: slot n at binding n.

layout(std140, binding = 0) uniform SpatialFrame { vec4 frame[25]; };
layout(std140, binding = 2) uniform SpatialView { vec4 view[15]; };
