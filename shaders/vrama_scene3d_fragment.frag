#version 450 core
// The 3-D scene layer's surfaces. A standard material is lit on both faces by
// a hemispheric ambient term (sky above, earth below) and the directional
// lights. A sky material
// is unlit: its colour deepens towards the zenith and pales at the horizon.

layout(location = 0) in vec3 worldPosition;
layout(location = 1) in vec3 worldNormal;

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

layout(location = 0) out vec4 fragColor;

void main()
{
    vec3 toEye = normalize(cameraPosition.xyz - worldPosition);
    if (materialKind.x > 0.5) {
        float height = clamp(-toEye.y, -1.0, 1.0);
        float horizon = 1.0 - abs(height);
        vec3 sky = materialColor.rgb * (0.55 + 0.45 * max(height, 0.0)) + vec3(0.12) * horizon * horizon;
        fragColor = vec4(sky, 1.0);
        return;
    }
    vec3 n = normalize(worldNormal);
    if (dot(n, toEye) < 0.0) n = -n;

    vec3 light = mix(groundAmbient.rgb, skyAmbient.rgb, 0.5 + 0.5 * n.y);
    int lights = int(counts.x + 0.5);
    for (int i = 0; i < lights && i < 4; ++i) {
        float facing = dot(n, lightDirections[i].xyz);
        light += lightColors[i].rgb * max(facing, 0.0);
    }
    fragColor = vec4(materialColor.rgb * light, materialColor.a);
}
