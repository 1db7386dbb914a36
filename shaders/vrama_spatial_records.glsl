// The records the spatial procedural worlds' blocks hold: a pulse of the
// pulse ring and a scene mesh vertex. Included first, before the stage's blocks
// (vrama_spatial_vertex_blocks.glsl or vrama_spatial_fragment_blocks.glsl) and
// vrama_spatial_common.glsl.

struct SpatialPulse { vec4 timing; vec4 origin; };   // age, strength, kind, angle; x, y on the ground / 20
struct SpatialVertex { vec4 position; vec4 normal; vec4 color; vec4 detail; };
