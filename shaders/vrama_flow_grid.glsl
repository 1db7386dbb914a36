// The flow at the economy tier, read from the grid's points about the cell
// under the pixel (vrama_procedural_grid_vertex samples the 4 x 4 of them)
// and blended across the cell as a cubic B-spline. Its value, slope and
// curvature run on smoothly from one cell into the next: blended linearly
// between the cell's four corners, the flow's slope turned at every cell's
// edge, and the smoke, folds and surfaces it bends or lights were drawn as
// polygons with corners on the grid's points (a spike of the field at one
// point became a diamond). The spline smooths a little, as the cells are
// sixteen texels of the field apart.
layout(location = 2) flat in vec4 cellPoints[16];   // row by row, from one point before the cell's corner to two after
layout(location = 18) in vec2 cellPoint;            // where in the cell, 0...1 on each axis

vec4 gridFlow()
{
    vec2 t = cellPoint, s = 1.0 - t;
    vec2 t2 = t * t, t3 = t2 * t;
    vec2 w0 = s * s * s * (1.0 / 6.0);
    vec2 w1 = (3.0 * t3 - 6.0 * t2 + 4.0) * (1.0 / 6.0);
    vec2 w3 = t3 * (1.0 / 6.0);
    vec2 w2 = 1.0 - w0 - w1 - w3;
    vec4 r[4];
    for (int j = 0; j < 4; ++j)
        r[j] = cellPoints[4 * j] * w0.x + cellPoints[4 * j + 1] * w1.x + cellPoints[4 * j + 2] * w2.x + cellPoints[4 * j + 3] * w3.x;
    return r[0] * w0.y + r[1] * w1.y + r[2] * w2.y + r[3] * w3.y;
}
