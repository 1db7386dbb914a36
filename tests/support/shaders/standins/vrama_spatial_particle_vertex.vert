#version 450 core
// Test stand-in for the spatial particle vertex: one point per instance.
layout(location = 0) out vec4 tint;
void main()
{
    float i = float(gl_InstanceID + int(VRAMA_STYLE));
    gl_Position = vec4(fract(i * 0.37) * 2.0 - 1.0, fract(i * 0.61) * 2.0 - 1.0, 0.5, 1.0);
    gl_PointSize = 1.0;
    tint = vec4(1.0);
}
