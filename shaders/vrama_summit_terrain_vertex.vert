#version 450 core
// The snow face as a lattice of (columns + 1) × (rows + 1) vertices numbered
// row by row, derived from the vertex index alone: rows run from just above
// the camera down the fall line, closer together near the camera, snapped to
// whole steps so the snow does not swim. Heights come from the same function
// the camera follows.

#include "vrama_summit_common.glsl"

layout(location = 0) out vec3 worldPosition;
layout(location = 1) out vec2 slope;   // the face's slope but for the crests the fragments light
layout(location = 6) out float spacing;
layout(location = 2) out float ramp;
// Per-frame values, worked out once per vertex rather than once per pixel.
layout(location = 3) flat out vec3 sunDirection;
layout(location = 4) flat out vec3 sunColour;
layout(location = 5) flat out vec4 eyeAndCloud;   // camera position, cloud-sea level

const float reachBehind = 8.0;
const float reachAhead = 1500.0;

// Columns bunch towards the run, where the detail is.
float columnX(int c, int columns, float halfWidth)
{
    float u = float(c) / float(columns) * 2.0 - 1.0;
    return sign(u) * pow(abs(u), 1.6) * halfWidth;
}

void main()
{
    int columns = int(summit.lane[4].y);
    int rows = int(summit.lane[4].z);
    int c = gl_VertexID % (columns + 1);
    int r = gl_VertexID / (columns + 1);
    vec3 eye = summitEye();

    float t = float(r) / float(rows);
    float firstStep = (reachBehind + reachAhead) / float(rows * rows);
    float base = floor((eye.z - reachBehind) / (firstStep * 2.0)) * firstStep * 2.0;
    float z = base + (reachBehind + reachAhead) * t * t;
    float u = float(c) / float(columns) * 2.0 - 1.0;
    float halfWidth = 40.0 + max(z - eye.z, 0.0) * 1.7;
    float x = columnX(c, columns, halfWidth);
    // The column nearest a wind-carved crest on its row moves onto it: the
    // lattice then draws the crest's line through its vertices, where it
    // would otherwise cut the crest short by as much as the crest fell
    // between two columns, a little more or less on every row.
    float crestAt = summitCrestNear(vec2(x, z));
    bool rightOfColumn = crestAt > x;
    float neighbour = columnX(rightOfColumn ? c + 1 : c - 1, columns, halfWidth);
    if (c > 0 && c < columns && abs(x) > 16.0 && abs(crestAt) > 16.0 && sign(crestAt) == sign(x) &&
        (rightOfColumn ? crestAt - x < 0.5 * (neighbour - x) : x - crestAt <= 0.5 * (x - neighbour)))
        x = crestAt;

    vec2 p = vec2(x, z);
    float e = max(halfWidth / float(columns), 0.4);
    // The lattice's spacing here: across, where the columns spread out from the
    // run, and along, where the rows spread out with the distance.
    float across = 1.6 * pow(max(abs(u), 1.0 / float(columns)), 0.6) * 2.0 * halfWidth / float(columns);
    float along = (reachBehind + reachAhead) * (2.0 * float(r) + 1.0) / float(rows * rows);
    spacing = max(across, along);
    float h = summitSurface(p, spacing);
    // One-sided differences: vertex shading runs on one thread of a software
    // rasteriser. The crests are narrower than the lattice, their slope is
    // left to the fragments.
    float rest = h - summitCarve(p, spacing).x;
    float hx = summitGround(z) + summitSide(p + vec2(e, 0.0), spacing, false) - rest;
    float hz = summitGround(z + e) + summitSide(p + vec2(0.0, e), spacing, false) - rest;
    slope = vec2(hx, hz) / e;
    ramp = summitRamp(z) * exp(-pow(x / 11.0, 2.0));
    sunDirection = summitSunDirection();
    sunColour = summitSunColour();
    eyeAndCloud = vec4(eye, summitCloudLevel());
    worldPosition = vec3(x, h, z);
    gl_Position = summitProject(worldPosition);
}
