#version 450 core
// Test stand-in for the transparency layers: accumulation and revealage.
layout(location = 0) in vec4 tint;
layout(location = 0) out vec4 accumulation;
layout(location = 1) out float revealage;
void main()
{
    accumulation = vec4(tint.rgb, 0.5);
    revealage = 0.5 + float(VRAMA_STYLE) * 0.0;
}
