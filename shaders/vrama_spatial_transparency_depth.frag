#version 450 core
// The scene's depth at the reduced transparency layers' size (the economy
// tier): each texel takes the farthest of the four scene pixels it covers,
// so a layer is drawn wherever any of them leaves it in view, and the
// resolve's filter softens the pixel-wide seam this leaves along the solid
// edges in front of a layer instead of cutting the layer short there.

layout(binding = 21) uniform sampler2D sceneDepth;

void main()
{
    // Reduced texel i covers scene pixels 2i and 2i + 1, which one gather
    // about their shared corner reads (clamped at an odd size's last column).
    vec2 corner = (floor(gl_FragCoord.xy) * 2.0 + 1.0) / vec2(textureSize(sceneDepth, 0));
    vec4 depths = textureGather(sceneDepth, corner, 0);
    gl_FragDepth = max(max(depths.x, depths.y), max(depths.z, depths.w));
}
