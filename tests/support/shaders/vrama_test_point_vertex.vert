#version 450 core
// One point at the centre of the target, five pixels wide.

void main()
{
    gl_PointSize = 5.0;
    gl_Position = vec4(0.0, 0.0, 0.5, 1.0);
}
