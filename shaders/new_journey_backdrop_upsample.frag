#version 450 core
// The journey's backdrop drawn at half the target's size, brought up to it:
// the sky, the ground and the air over them change slowly across the
// picture, so one filtered read a pixel stands in for working out a quarter
// as many pixels' looks on a rasteriser that runs on the CPU. The models and
// motes are drawn at full size over it.

layout(location = 0) out vec4 colour;

layout(binding = 26) uniform sampler2D reducedBackdrop;

// The place by the window's pixel, which both passes count alike whichever
// way up the target is stored. (An odd side's half rounds up; the last
// column or row reads at most half a pixel off.)
void main() { colour = vec4(texture(reducedBackdrop, gl_FragCoord.xy * 0.5 / vec2(textureSize(reducedBackdrop, 0))).rgb, 1.0); }
