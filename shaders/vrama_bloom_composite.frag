#version 450 core
// The frame the output shows: the post-processed scene plus both glows by their
// strengths, then the grade:
//   local contrast         detail pushed away from its blurred surroundings
//   prismatic scatter      red and blue pulled apart towards the edges, as a lens does
//   atmospheric spread     the wide glow lifts the shadows around bright areas like haze
//   highlight preservation where highlights start to roll off smoothly instead of clipping

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

layout(binding = 0) uniform sampler2D sceneFrame;
layout(binding = 1) uniform sampler2D bloom;
layout(binding = 2) uniform sampler2D wideBloom;

layout(std140, binding = 0) uniform BloomStrength { float bloomStrength; };
layout(std140, binding = 1) uniform WideBloomStrength { float wideBloomStrength; };
layout(std140, binding = 2) uniform Grade { vec4 grade; };   // contrast, scatter, spread, preservation

float luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

vec3 rollOff(vec3 c, float knee)
{
    // Identity below the knee; above it an exponential shoulder that approaches 1.
    knee = clamp(knee, 0.05, 0.99);
    vec3 over = max(c - knee, 0.0);
    vec3 shoulder = knee + (1.0 - knee) * (1.0 - exp(-over / (1.0 - knee)));
    return mix(c, shoulder, step(knee, c));
}

void main()
{
    vec2 texel = 1.0 / vec2(textureSize(sceneFrame, 0));
    vec2 fromCentre = uv - 0.5;
    vec2 split = fromCentre * dot(fromCentre, fromCentre) * grade.y * 0.045;
    vec3 scene;
    scene.r = texture(sceneFrame, uv + split).r;
    scene.g = texture(sceneFrame, uv).g;
    scene.b = texture(sceneFrame, uv - split).b;

    // Two filtered taps between texels average two 2 x 2 blocks around the pixel.
    vec3 surroundings = 0.5 * (texture(sceneFrame, uv + texel * vec2(2.5, 1.5)).rgb +
                               texture(sceneFrame, uv - texel * vec2(2.5, 1.5)).rgb);
    scene += (scene - surroundings) * grade.x * 4.0;
    scene = max(scene, 0.0);

    vec3 glow = texture(bloom, uv).rgb * bloomStrength;
    vec3 wide = texture(wideBloom, uv).rgb * wideBloomStrength;
    vec3 c = scene + glow + wide;

    // Haze: the wide glow's light lifts the dark parts most.
    float shadow = 1.0 - clamp(luminance(c), 0.0, 1.0);
    c += wide * grade.z * 0.35 * shadow;

    c = rollOff(c, grade.w);
    color = vec4(c, 1.0);
}
