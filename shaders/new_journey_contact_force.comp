#version 450 core
// Swimmers, lanterns, the whale and fixed points stir the storm water: each
// forcing point (two records: x, z, radius, strength, then velocity x, z)
// pushes the field along its velocity and adds dye inside its radius. Runs
// between the solver's state update and its pressure projection.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(binding = 0, rgba16f) uniform image2D field;
// A uniform block rather than storage: every texel reads the same records,
// which a software rasteriser loads once for a whole group of texels from a
// uniform block but one texel at a time from storage. It holds the most any
// journey lays (Lantern River's 24 lanterns).
const int maxContactPoints = 32;
layout(std140, binding = 0) uniform Contacts { vec4 contacts[2 * maxContactPoints]; };
layout(std140, binding = 1) uniform ContactCounts { vec4 counts; };   // time step, points, radius scale, 0

void main()
{
    ivec2 size = imageSize(field);
    ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
    // The texels past the field's edge run along and store nothing, so every
    // texel of a group walks the same points.
    bool inside = texel.x < size.x && texel.y < size.y;
    // The field spans 60 units across the journey and 120 ahead of the viewer.
    vec2 uv = (vec2(texel) + 0.5) / vec2(size);
    vec2 world = vec2((uv.x - 0.5) * 60.0, uv.y * 120.0);
    int points = min(int(counts.y), maxContactPoints);
    vec4 cell = imageLoad(field, texel);
    for (int k = 0; k < points; ++k) {
        vec4 at = contacts[2 * k];
        vec4 motion = contacts[2 * k + 1];
        float radius = max(at.z, 0.05);
        vec2 d = world - at.xy;
        float weight = exp(-dot(d, d) / (radius * radius)) * at.w;
        cell.xy += motion.xy * weight * counts.x * 4.0;
        cell.zw += vec2(weight, weight * motion.z) * counts.z;
    }
    if (inside) imageStore(field, texel, clamp(cell, vec4(-8.0), vec4(8.0)));
}
