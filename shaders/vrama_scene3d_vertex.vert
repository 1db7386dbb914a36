#version 450 core
// The 3-D scene layer's vertices: each instance's matrix, after the mesh's
// own transform, places the vertex; normals follow the same matrix (the
// instance matrices carry uniform scales, so no inverse transpose is needed).

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;

layout(std140, binding = 0) uniform Scene3DFrame {
    mat4 viewProjection;
    vec4 cameraPosition;
    vec4 skyAmbient;
    vec4 groundAmbient;
    vec4 lightDirections[4];
    vec4 lightColors[4];
    vec4 counts;
};

layout(std140, binding = 1) uniform Scene3DDraw {
    mat4 meshTransform;
    vec4 materialColor;
    vec4 materialKind;
};

layout(std430, binding = 2) readonly buffer Scene3DInstances { mat4 instanceMatrices[]; };

layout(location = 0) out vec3 worldPosition;
layout(location = 1) out vec3 worldNormal;

void main()
{
    mat4 model = meshTransform * instanceMatrices[gl_InstanceID];
    vec4 world = model * vec4(position, 1.0);
    worldPosition = world.xyz;
    worldNormal = mat3(model) * normal;
    gl_Position = viewProjection * world;
    if (materialKind.x > 0.5) {
        // The sky sits on the far plane, behind everything drawn after it.
        gl_Position.z = gl_Position.w * 0.99999;
    }
}
