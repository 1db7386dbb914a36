#version 450 core
// A rig joint's soft capsule: full inside the capsule's radius, fading over
// the next half radius, with a brighter spine; its opacity is the joint's
// weight, blended over what lies beneath. Uniform 4 controls: y glow, z hue,
// w edge softness.

layout(std140, binding = 4) uniform RigUniforms {
    uvec4 counts;
    vec4 controls;
};

layout(location = 0) in vec2 local;
layout(location = 1) in vec2 capsule;
layout(location = 0) out vec4 colour;

void main()
{
    // Distance to the capsule's spine segment, in radii.
    vec2 p = vec2(max(abs(local.x) - capsule.x, 0.0), local.y);
    float d = length(p);
    float softness = 0.15 + 0.6 * clamp(controls.w, 0.0, 1.0);
    float body = 1.0 - smoothstep(1.0 - softness, 1.0 + softness, d);
    float spine = exp(-d * d * 4.0);
    vec3 hue = clamp(abs(mod(controls.z * 6.0 + vec3(0.0, 4.0, 2.0), 6.0) - 3.0) - 1.0, 0.0, 1.0);
    vec3 base = mix(vec3(0.85, 0.9, 1.0), hue, 0.6);
    vec3 c = base * (0.55 + 0.45 * spine) * (1.0 + controls.y * spine);
    float alpha = body * clamp(capsule.y, 0.0, 1.0);
    if (alpha <= 0.0) discard;
    colour = vec4(c, alpha);
}
