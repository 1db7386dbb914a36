#version 450 core
// A creature rig's joints, each a soft capsule from its start to its end:
// one draw of six vertices per joint (gl_VertexID / 6 is the joint), a quad
// that covers the capsule's outline on screen. Joints past the rig's joint
// count collapse. Bindings: storage 0 the joints (start x y z radius, end x y
// z weight; x spans -aspect…aspect, y up), uniform 4 the rig uniforms (counts
// x the joint count; controls x aspect, y glow, z hue, w softness).

layout(std430, binding = 0) readonly buffer Joints {
    vec4 joints[];   // two per joint: startAndRadius, endAndWeight
};
layout(std140, binding = 4) uniform RigUniforms {
    uvec4 counts;
    vec4 controls;
};

// Locations 0 and 1 carry two-component values, as in every vertex stage here.
layout(location = 0) out vec2 local;       // the fragment's place in capsule units
layout(location = 1) out vec2 capsule;     // x half length in radii, y weight

void main()
{
    const vec2 corners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));
    uint joint = uint(gl_VertexID / 6);
    vec2 corner = corners[gl_VertexID % 6];
    if (joint >= counts.x) {
        local = vec2(0.0);
        capsule = vec2(0.0);
        gl_Position = vec4(2.0, 2.0, 0.0, 1.0);
        return;
    }
    vec4 start = joints[joint * 2u];
    vec4 end = joints[joint * 2u + 1u];
    float aspect = controls.x > 0.0 ? controls.x : 1.0;
    float radius = max(start.w, 1e-4);
    vec2 a = start.xy, b = end.xy;
    vec2 axis = b - a;
    float len = length(axis);
    vec2 along = len > 1e-5 ? axis / len : vec2(1.0, 0.0);
    vec2 across = vec2(-along.y, along.x);
    float halfLength = len * 0.5 / radius;
    // Room for the soft edge: the quad reaches one and a half radii beyond the capsule.
    vec2 extent = vec2(halfLength + 1.5, 1.5);
    local = corner * extent;
    capsule = vec2(halfLength, end.w);
    vec2 place = (a + b) * 0.5 + (along * local.x + across * local.y) * radius;
    gl_Position = vec4(place.x / aspect, place.y, 0.0, 1.0);
}
