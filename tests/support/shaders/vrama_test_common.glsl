// Shared by the test shaders through #include. A style moves the geometry right
// by that many half-widths of the target.
#ifndef VRAMA_STYLE
#define VRAMA_STYLE 0u
#endif

vec2 testStyleOffset()
{
    return vec2(float(VRAMA_STYLE), 0.0);
}
