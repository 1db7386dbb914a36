// Where a texel of an image drawn without antialiasing should take its value
// from, so that an edge stepping across the texels reads as its line once the
// image is magnified. An edge that runs at a slant is drawn as whole-texel
// steps; magnified several times, each step shows as a stair of its own. A
// texel on such an edge looks along it, both ways, for where the step ends,
// and moves across it by as much of a texel as its place between the two
// ends gives: half a texel at a step's end, none in its middle. The image's
// channels weighed by `weights` tell the edge, compressed as v / (1 + v) so
// that a bright glint's step counts no more than a dim petal's; the result is
// the coordinate to read there.
#ifndef VRAMA_EDGE_LINE_GLSL
#define VRAMA_EDGE_LINE_GLSL

float edgeLineValue(vec4 texel, vec4 weights)
{
    float v = max(dot(texel, weights), 0.0);
    return v / (1.0 + v);
}

vec2 edgeLineUV(sampler2D image, ivec2 texel, vec4 weights)
{
    ivec2 last = textureSize(image, 0) - 1;
    vec2 size = vec2(last + 1);
    vec2 uv = (vec2(texel) + 0.5) / size;
#define EDGE_LINE_AT(x, y) edgeLineValue(texelFetch(image, clamp(texel + ivec2(x, y), ivec2(0), last), 0), weights)
    float m = EDGE_LINE_AT(0, 0), n = EDGE_LINE_AT(0, -1), s = EDGE_LINE_AT(0, 1);
    float e = EDGE_LINE_AT(1, 0), w = EDGE_LINE_AT(-1, 0);
    if (max(max(max(n, s), max(e, w)), m) - min(min(min(n, s), min(e, w)), m) < 0.03) return uv;
    float ne = EDGE_LINE_AT(1, -1), nw = EDGE_LINE_AT(-1, -1), se = EDGE_LINE_AT(1, 1), sw = EDGE_LINE_AT(-1, 1);
#undef EDGE_LINE_AT
    // An edge along the rows changes the image most from row to row.
    float acrossRows = 2.0 * abs(n + s - 2.0 * m) + abs(ne + se - 2.0 * e) + abs(nw + sw - 2.0 * w);
    float acrossColumns = 2.0 * abs(w + e - 2.0 * m) + abs(nw + ne - 2.0 * n) + abs(sw + se - 2.0 * s);
    bool alongRows = acrossRows >= acrossColumns;
    vec2 normal = alongRows ? vec2(0.0, 1.0 / size.y) : vec2(1.0 / size.x, 0.0);
    vec2 along = alongRows ? vec2(1.0 / size.x, 0.0) : vec2(0.0, 1.0 / size.y);
    float before = alongRows ? n : w, after = alongRows ? s : e;
    // The edge lies towards the neighbour across it that differs the most.
    bool towardsBefore = abs(before - m) >= abs(after - m);
    float beyond = towardsBefore ? before : after;
    normal = towardsBefore ? -normal : normal;
    float edge = 0.5 * (m + beyond);
    float enough = 0.25 * abs(beyond - m);

    // Half-way between the texel and its neighbour across the edge, the
    // bilinear reads give the two rows' mean: it leaves the edge's value where
    // the step ends.
    const float strides[8] = float[8](1.0, 1.0, 1.0, 1.0, 1.5, 2.0, 2.0, 4.0);
    vec2 back = uv + 0.5 * normal, forth = back;
    float backEnd = 0.0, forthEnd = 0.0;
    bool backFound = false, forthFound = false;
    for (int i = 0; i < 8 && !(backFound && forthFound); ++i) {
        if (!backFound) {
            back -= along * strides[i];
            backEnd = edgeLineValue(texture(image, back), weights) - edge;
            backFound = abs(backEnd) >= enough;
        }
        if (!forthFound) {
            forth += along * strides[i];
            forthEnd = edgeLineValue(texture(image, forth), weights) - edge;
            forthFound = abs(forthEnd) >= enough;
        }
    }
    float toBack = alongRows ? (uv.x - back.x) * size.x : (uv.y - back.y) * size.y;
    float toForth = alongRows ? (forth.x - uv.x) * size.x : (forth.y - uv.y) * size.y;
    float nearerEnd = toBack < toForth ? backEnd : forthEnd;
    // Only the end where the step turns towards this texel's side moves it.
    bool turnsHere = (nearerEnd < 0.0) != (m < edge);
    float shift = turnsHere ? 0.5 - min(toBack, toForth) / (toBack + toForth) : 0.0;
    return uv + shift * normal;
}

#endif
