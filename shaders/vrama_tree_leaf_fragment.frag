#version 450 core
// Leaves, canopy sprigs and grass: lit at their vertices (on whichever face
// the camera sees, with light through the leaf when the sun is behind it, all
// through the sun's shadow map), so their pixels only take the blend.

layout(location = 2) in vec3 leafColour;
layout(location = 0) out vec4 color;

void main()
{
    color = vec4(leafColour, 1.0);
}
