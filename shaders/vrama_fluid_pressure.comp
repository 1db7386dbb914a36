#version 450 core
// One weighted Jacobi iteration of the pressure that makes the field free of
// divergence: each cell moves towards the average of its neighbours less its
// divergence, by the profile's relaxation weight. The walls reflect pressure.
// The clear flag starts from zero pressure instead of the previous solve's;
// otherwise each solve continues from the last one's pressure, so a steady
// stir keeps converging across steps.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#include "vrama_flow_field_common.glsl"

layout(binding = 0) uniform sampler2D pressure;
layout(binding = 1) uniform sampler2D divergence;
layout(binding = 2, r16f) uniform writeonly image2D nextPressure;

layout(std140, binding = 0) uniform PressureParameters {
    float clearPressure;   // 1: ignore the previous pressure
    float relaxation;      // 0 … 1, the weight of each iteration
};

void main()
{
    ivec2 position = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(nextPressure);
    if (flowOutside(position, size)) return;

    float keep = clearPressure >= 0.5 ? 0.0 : 1.0;
    float centre = keep * texelFetch(pressure, position, 0).r;
    float left = keep * texelFetch(pressure, flowClamp(position - flowAxisX, size), 0).r;
    float right = keep * texelFetch(pressure, flowClamp(position + flowAxisX, size), 0).r;
    float up = keep * texelFetch(pressure, flowClamp(position - flowAxisY, size), 0).r;
    float down = keep * texelFetch(pressure, flowClamp(position + flowAxisY, size), 0).r;
    float div = texelFetch(divergence, position, 0).r;
    float jacobi = 0.25 * (left + right + up + down - div);
    float weight = relaxation > 0.0 ? clamp(relaxation, 0.0, 1.0) : 1.0;
    imageStore(nextPressure, position, vec4(mix(centre, jacobi, weight), 0.0, 0.0, 0.0));
}
