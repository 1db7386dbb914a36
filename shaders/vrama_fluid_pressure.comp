#version 450 core
// Weighted Jacobi iterations of the pressure that makes the field free of
// divergence: each cell moves towards the average of its neighbours less its
// divergence, by the profile's relaxation weight. The walls reflect pressure.
// The clear flag starts from zero pressure instead of the previous solve's;
// otherwise each solve continues from the last one's pressure, so a steady
// stir keeps converging across steps.
//
// One dispatch runs up to four iterations. Each invocation finishes a block of
// 4 x 4 cells: it reads the 12 x 12 cells around it into registers, as twelve
// rows of three runs of four cells, and iterates there, each iteration one
// cell narrower on every side, so its own cells end exactly as that many
// separate passes would leave them. A pass costs a software rasteriser more in
// waking its threads than in arithmetic, and its shared memory and anything
// indexed at run time are per-lane memory operations: every index below is a
// constant, written out by the macros, so the region stays in registers.
// Every iteration is rounded to a half float as the pressure texture stores it.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

#include "vrama_flow_field_common.glsl"

layout(binding = 0) uniform sampler2D pressure;
layout(binding = 1) uniform sampler2D divergence;
layout(binding = 2, r16f) uniform writeonly image2D nextPressure;

layout(std140, binding = 0) uniform PressureParameters {
    float clearPressure;   // 1: ignore the previous pressure
    float relaxation;      // 0 … 1, the weight of each iteration
    float iterationCount;  // iterations in this dispatch, 1 … 4 (0 reads as 1)
};

const int flowBlock = 4;                                   // cells a side an invocation finishes
const int flowMostIterations = 4;
const int flowSide = flowBlock + 2 * flowMostIterations;   // 12

// Region row R, run K (cells 4K … 4K + 3) from the textures; only rows 1 … 10
// are ever updated, so only they need their divergence.
#define LOAD_RUN(R, K)                                                                        \
    for (int lane = 0; lane < 4; ++lane) {                                                    \
        ivec2 cell = flowClamp(origin + ivec2(4 * K + lane, R), size);                        \
        a[R][K][lane] = keep * texelFetch(pressure, cell, 0).r;                               \
        if (R > 0 && R < flowSide - 1) sources[R][K][lane] = texelFetch(divergence, cell, 0).r; \
    }
#define LOAD_ROW(R) LOAD_RUN(R, 0) LOAD_RUN(R, 1) LOAD_RUN(R, 2)

// One iteration of run K of row R from FROM into TO; BEFORE and AFTER are the
// cells left of the run's first and right of its last (the run's own cell at
// the region's edge, where nothing that is kept reads the result).
#define JACOBI(FROM, TO, R, K, BEFORE, AFTER)                                  \
    {                                                                          \
        vec4 centre = FROM[R][K];                                              \
        vec4 left = mix(vec4(BEFORE, centre.xyz), centre, firstColumn[K]);    \
        vec4 right = mix(vec4(centre.yzw, AFTER), centre, lastColumn[K]);     \
        vec4 up = topRow[R] ? centre : FROM[R - 1][K];                         \
        vec4 down = bottomRow[R] ? centre : FROM[R + 1][K];                    \
        vec4 jacobi = 0.25 * (left + right + up + down - sources[R][K]);       \
        TO[R][K] = counted ? flowStoredAsHalf(mix(centre, jacobi, weight)) : centre;   \
    }
#define ROW3(FROM, TO, R)                                          \
    JACOBI(FROM, TO, R, 0, centre.x, FROM[R][1].x)                 \
    JACOBI(FROM, TO, R, 1, FROM[R][0].w, FROM[R][2].x)             \
    JACOBI(FROM, TO, R, 2, FROM[R][1].w, centre.w)
#define ROW1(FROM, TO, R) JACOBI(FROM, TO, R, 1, FROM[R][0].w, FROM[R][2].x)

void main()
{
    ivec2 size = imageSize(nextPressure);
    int iterations = clamp(int(iterationCount), 1, flowMostIterations);
    // Cell (0, 0) of the invocation's region in grid cells. Region cells past
    // the grid repeat the nearest edge; no cell inside the grid reads them.
    ivec2 origin = ivec2(gl_GlobalInvocationID.xy) * flowBlock - flowMostIterations;

    // The walls: a cell on the grid's edge is its own neighbour beyond it.
    bvec4 firstColumn[3], lastColumn[3];
    for (int run = 0; run < 3; ++run) {
        ivec4 x = origin.x + 4 * run + ivec4(0, 1, 2, 3);
        firstColumn[run] = equal(x, ivec4(0));
        lastColumn[run] = equal(x, ivec4(size.x - 1));
    }
    bool topRow[flowSide], bottomRow[flowSide];
    for (int row = 0; row < flowSide; ++row) {
        topRow[row] = origin.y + row == 0;
        bottomRow[row] = origin.y + row == size.y - 1;
    }

    float keep = clearPressure >= 0.5 ? 0.0 : 1.0;
    vec4 a[flowSide][3], b[flowSide][3], sources[flowSide][3];
    LOAD_ROW(0) LOAD_ROW(1) LOAD_ROW(2) LOAD_ROW(3) LOAD_ROW(4) LOAD_ROW(5)
    LOAD_ROW(6) LOAD_ROW(7) LOAD_ROW(8) LOAD_ROW(9) LOAD_ROW(10) LOAD_ROW(11)

    // Iteration n updates rows n … 11 − n, in whole runs; the fourth needs only
    // the middle run. Iterations past the count carry the cells unchanged.
    float weight = relaxation > 0.0 ? clamp(relaxation, 0.0, 1.0) : 1.0;
    bool counted = iterations >= 1;
    ROW3(a, b, 1) ROW3(a, b, 2) ROW3(a, b, 3) ROW3(a, b, 4) ROW3(a, b, 5)
    ROW3(a, b, 6) ROW3(a, b, 7) ROW3(a, b, 8) ROW3(a, b, 9) ROW3(a, b, 10)
    counted = iterations >= 2;
    ROW3(b, a, 2) ROW3(b, a, 3) ROW3(b, a, 4) ROW3(b, a, 5)
    ROW3(b, a, 6) ROW3(b, a, 7) ROW3(b, a, 8) ROW3(b, a, 9)
    counted = iterations >= 3;
    ROW3(a, b, 3) ROW3(a, b, 4) ROW3(a, b, 5) ROW3(a, b, 6) ROW3(a, b, 7) ROW3(a, b, 8)
    counted = iterations >= 4;
    ROW1(b, a, 4) ROW1(b, a, 5) ROW1(b, a, 6) ROW1(b, a, 7)

    for (int row = 0; row < flowBlock; ++row) {
        vec4 finished = a[flowMostIterations + row][1];
        for (int lane = 0; lane < 4; ++lane) {
            ivec2 position = ivec2(gl_GlobalInvocationID.xy) * flowBlock + ivec2(lane, row);
            if (!flowOutside(position, size)) imageStore(nextPressure, position, vec4(finished[lane], 0.0, 0.0, 0.0));
        }
    }
}
