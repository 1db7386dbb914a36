// The flow at the economy tier, read from the four corners of the grid cell
// under the pixel (vrama_procedural_grid_vertex samples them) and blended
// across the cell. Interpolated over each of the cell's two triangles instead,
// the flow would crease along every cell's diagonal, and a surface carried by
// it would be cut into triangles.
layout(location = 2) flat in vec4 cellCorners[4];   // (0, 0), (1, 0), (0, 1), (1, 1): locations 2 to 5
layout(location = 6) in vec2 cellPoint;             // where in the cell, 0...1 on each axis

vec4 gridFlow()
{
    return mix(mix(cellCorners[0], cellCorners[1], cellPoint.x), mix(cellCorners[2], cellCorners[3], cellPoint.x),
               cellPoint.y);
}
