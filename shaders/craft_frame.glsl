// The bindings every Craft render pass shares (fragment slots, binding 16 +
// slot): the frame uniforms, the node, mapping and route records, the media
// slots, the history, the motion fields, the pass's input image and the
// frame's motion image. Include after craft_records.glsl.

layout(std140, binding = 16) uniform CraftFrame {
    vec4 craftTime;     // elapsed, step, width, height
    vec4 craftBands;    // bass, mids, highs, energy
    vec4 craftRhythm;   // kick, onset, beat, impact
    vec4 craftArc;      // build, pre-drop, peak, release
    vec4 craftState;    // intensity, motion, detail, exposure
    uvec4 craftCounts;  // nodes, mappings, routes, (history << 16) | particle groups
    uvec4 craftPass;    // node index, input flag
};

layout(std430, binding = 17) readonly buffer CraftNodes { CraftGPUNode craftNodes[]; };
layout(std430, binding = 18) readonly buffer CraftMappings { CraftGPUMapping craftMappings[]; };
layout(std430, binding = 19) readonly buffer CraftRoutes { CraftGPUConnection craftRoutes[]; };

layout(binding = 16) uniform sampler2D craftMedia0;
layout(binding = 17) uniform sampler2D craftMedia1;
layout(binding = 18) uniform sampler2D craftMedia2;
layout(binding = 19) uniform sampler2D craftMedia3;
layout(binding = 20) uniform sampler2D craftHistory;
layout(binding = 21) uniform sampler2D craftField0;
layout(binding = 22) uniform sampler2D craftInput;
layout(binding = 23) uniform sampler2D craftField1;
layout(binding = 24) uniform sampler2D craftField2;
layout(binding = 25) uniform sampler2D craftField3;
// The frame's motion image (motionHere of craft_graph_motion.glsl at every
// pixel, drawn once a frame when several passes move their pixels).
layout(binding = 26) uniform sampler2D craftMotion;

const vec4 craftBackground = vec4(0.002, 0.001, 0.008, 1.0);

// The target's width over its height.
float aspect() { return craftTime.z / max(craftTime.w, 1.0); }
