#version 450 core
// Restores the cells of a thermal or fabric medium from a snapshot, which
// may come from a grid of another size: each cell takes the bilinear blend
// of the four nearest snapshot cells (their flags and step from the nearest
// one), read only inside the snapshot's grid and buffer. One thread per cell.
// sizes: snapshot width and height, this grid's width and height.

layout(local_size_x = 128, local_size_y = 1, local_size_z = 1) in;

layout(std430, binding = 0) readonly buffer Snapshot { vec4 snapshot[]; };
layout(std430, binding = 1) writeonly buffer Cells { vec4 cells[]; };
layout(std140, binding = 2) uniform Sizes { uvec4 sizes; };

vec4 cellAt(ivec2 at, ivec2 grid, uint part)
{
    at = clamp(at, ivec2(0), grid - 1);
    return snapshot[uint(at.y * grid.x + at.x) * 3u + part];
}

void main()
{
    uint i = gl_GlobalInvocationID.x;
    uvec2 target = max(sizes.zw, uvec2(1u));
    if (i >= target.x * target.y || i * 3u + 2u >= uint(cells.length())) return;
    // Only the snapshot rows its buffer really holds.
    uint records = uint(snapshot.length()) / 3u;
    uint width = min(sizes.x, records);
    uint rows = width > 0u ? min(sizes.y, records / width) : 0u;
    if (rows == 0u) {
        cells[i * 3u] = vec4(0.0);
        cells[i * 3u + 1u] = vec4(0.0);
        cells[i * 3u + 2u] = vec4(0.0);
        return;
    }
    ivec2 grid = ivec2(width, rows);
    vec2 cell = vec2(i % target.x, i / target.x);
    vec2 g = (cell + 0.5) / vec2(target) * vec2(grid) - 0.5;
    if (target.x > 1u && grid.x > 1) g.x = cell.x / float(target.x - 1u) * float(grid.x - 1);
    if (target.y > 1u && grid.y > 1) g.y = cell.y / float(target.y - 1u) * float(grid.y - 1);
    ivec2 base = ivec2(floor(g));
    vec2 f = g - floor(g);
    ivec2 nearest = ivec2(floor(g + 0.5));
    for (uint part = 0u; part < 3u; ++part) {
        vec4 a = cellAt(base, grid, part), b = cellAt(base + ivec2(1, 0), grid, part);
        vec4 c = cellAt(base + ivec2(0, 1), grid, part), d = cellAt(base + ivec2(1, 1), grid, part);
        vec4 blended = mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
        blended.w = cellAt(nearest, grid, part).w;
        if (any(isnan(blended)) || any(isinf(blended))) blended = vec4(0.0);
        cells[i * 3u + part] = blended;
    }
}
