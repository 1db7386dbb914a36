#version 450 core
// Copies the finished frame onto a window's drawable.
//
// fit:     the whole source, as large as the drawable allows; the rest is black
//          (bars above and below a wider source, at the sides of a taller one).
// fill:    the source covers the whole drawable and its overflow is cropped
//          evenly on both sides, so nothing black shows.
// stretch: the source takes the drawable's shape.
//
// The colour is scaled by the brightness ceiling: 1 in standard range, above 1
// only where the display can show brighter than white.

layout(location = 0) in vec2 drawableUV;
layout(location = 0) out vec4 color;

layout(binding = 0) uniform sampler2D source;

layout(std140, binding = 0) uniform Placement {
    float sourceAspect;     // width / max(height, 1)
    float drawableAspect;
    float mode;             // 0 fit, 1 fill, 2 stretch
    float unused;
} placement;

layout(std140, binding = 1) uniform Brightness {
    float ceiling;
} brightness;

void main()
{
    float sourceAspect = max(placement.sourceAspect, 1e-6);
    float drawableAspect = max(placement.drawableAspect, 1e-6);
    // How much of the drawable the source spans on each axis.
    vec2 extent = vec2(1.0);
    if (placement.mode < 1.5) {
        float ratio = sourceAspect / drawableAspect;
        bool wider = ratio > 1.0;
        bool fill = placement.mode > 0.5;
        if (wider != fill) extent.y = 1.0 / ratio;   // fit a wider source, fill with a taller one
        else extent.x = ratio;
    }
    vec2 sourceUV = (drawableUV - 0.5) / extent + 0.5;
    if (any(lessThan(sourceUV, vec2(0.0))) || any(greaterThan(sourceUV, vec2(1.0)))) {
        color = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    vec4 texel = texture(source, sourceUV);
    color = vec4(texel.rgb * max(brightness.ceiling, 0.0), 1.0);
}
