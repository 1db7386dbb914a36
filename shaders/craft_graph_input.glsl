// A graph pass's input image (craftPass.y says whether there is one; without
// one the ground colour stands in), for the passes that draw and the gates
// that mark where they may change it. Include after craft_frame.glsl, in a
// fragment stage.

vec4 inputAt(vec2 p)
{
    return craftPass.y != 0u ? texture(craftInput, p) : craftBackground;
}

// The input at this very pixel, read exactly (the intermediate images are
// the target's size), so an effect at rest passes its input through unchanged.
vec4 inputHere()
{
    return craftPass.y != 0u ? texelFetch(craftInput, ivec2(gl_FragCoord.xy), 0) : craftBackground;
}
