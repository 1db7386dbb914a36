// Where the flow-field worlds' economy grid vertex stage hands on the frame's
// values (vrama_procedural_uniforms.glsl names them) as flat inputs, after
// the grid's own outputs (vrama_flow_grid.glsl, locations 2 to 18).
#define VRAMA_FRAME_LOCATION 19
#define VRAMA_FRAME_VALUES 12
