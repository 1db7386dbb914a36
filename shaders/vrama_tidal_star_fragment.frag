#version 450 core
// A star: a soft point with a cross-shaped glint, hidden by the clouds of this
// frame in front of it. Drawn additively.

layout(binding = 0) uniform sampler2D cloudTexture;

layout(location = 0) in vec2 corner;
layout(location = 1) in vec2 screenCoordinate;
layout(location = 2) in float brightness;
layout(location = 0) out vec4 color;

void main()
{
    float d = length(corner);
    float point = exp(-d * d * 5.0) + 0.25 * exp(-abs(corner.x * corner.y) * 60.0) * (1.0 - d);
    float cover = clamp(texture(cloudTexture, screenCoordinate).a, 0.0, 1.0);
    float alpha = clamp(point * brightness * (1.0 - cover), 0.0, 4.0);
    color = vec4(vec3(0.85, 0.9, 1.0), alpha);
}
