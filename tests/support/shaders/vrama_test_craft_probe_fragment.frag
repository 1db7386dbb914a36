#version 450 core
// Stands in for the Craft graph fragment: column k of the target shows what
// the pass received, so a test can read it back exactly.
//   0-6   the uniform vectors 0-6 (the unsigned ones as floats; 5 w is the history frames,
//         its particle groups are in column 18)
//   7-16  the texel (0, 0) of texture slots 0-9
//   17    the mapped lanes 0-3 of the pass's node, as the vertex stage hands them on

#include "craft_records.glsl"
#include "craft_frame.glsl"

layout(location = 0) in vec2 uv;
layout(location = 1) flat in vec4 lanesA;
layout(location = 0) out vec4 color;

void main()
{
    const int k = int(gl_FragCoord.x);
    if (k == 0) color = craftTime;
    else if (k == 1) color = craftBands;
    else if (k == 2) color = craftRhythm;
    else if (k == 3) color = craftArc;
    else if (k == 4) color = craftState;
    else if (k == 5) color = vec4(craftCounts.xyz, float(craftCounts.w >> 16u));
    else if (k == 6) color = vec4(craftPass);
    else if (k == 7) color = texelFetch(craftMedia0, ivec2(0), 0);
    else if (k == 8) color = texelFetch(craftMedia1, ivec2(0), 0);
    else if (k == 9) color = texelFetch(craftMedia2, ivec2(0), 0);
    else if (k == 10) color = texelFetch(craftMedia3, ivec2(0), 0);
    else if (k == 11) color = texelFetch(craftHistory, ivec2(0), 0);
    else if (k == 12) color = texelFetch(craftField0, ivec2(0), 0);
    else if (k == 13) color = texelFetch(craftInput, ivec2(0), 0);
    else if (k == 14) color = texelFetch(craftField1, ivec2(0), 0);
    else if (k == 15) color = texelFetch(craftField2, ivec2(0), 0);
    else if (k == 16) color = texelFetch(craftField3, ivec2(0), 0);
    else if (k == 17) color = lanesA;
    else if (k == 18) color = vec4(float(craftCounts.w & 0xFFFFu), 0.0, 0.0, 0.0);
    else color = vec4(0.0);
}
