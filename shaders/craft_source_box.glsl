// Where a source (media, text, built-in visual) lays its picture: its box in
// canvas units (height 1) by presentation (fit, fill, original: the media's
// own aspect at the scale, or stretch), scaled and stretched by its lanes
// (opacity, scale, rotation, x, y, scaleX, scaleY, anchorX, anchorY in
// lanes A, B, C) and its media metadata (y: media aspect / canvas aspect, z:
// presentation). The graph pass lays the picture by it, and the vertex stage
// outlines the pass with it. Include after craft_frame.glsl.

vec2 craftSourceBox(vec4 lanesA, vec4 lanesB, vec4 mediaMetadata)
{
    const float scale = lanesA.y;
    const vec2 stretch = vec2(lanesB.y, lanesB.z);
    const float relative = max(mediaMetadata.y, 1e-4);
    const int presentation = int(mediaMetadata.z + 0.5);
    vec2 box = vec2(aspect(), 1.0);
    if (presentation == 0) box = relative > 1.0 ? vec2(aspect(), 1.0 / relative) : vec2(aspect() * relative, 1.0);
    else if (presentation == 1) box = relative > 1.0 ? vec2(aspect() * relative, 1.0) : vec2(aspect(), 1.0 / relative);
    else if (presentation == 2) box = vec2(aspect() * relative, 1.0);
    return box * scale * stretch;
}
