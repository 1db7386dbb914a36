// The cloth of the fabric media: how each look hangs its sheet, and the
// 48-byte point record the cloth kernels share.
//
// Point record (three vec4):
//   position  xyz, inverse mass (0: held in place)
//   start     xyz where the point stood before the last integration, w that
//             integration's step (0: no velocity yet)
//   anchor    xyz the point's place on the hanging frame (rest shape), w tension
//
// Looks: 1 curtains (held along the top rail), 5 loom (held top and bottom),
// 11 canopy (a horizontal sheet held at its corners and along its edges),
// 22 ribbons (held along the left edge, streaming in the wind).

const int hfHangCurtains = 1;
const int hfHangLoom = 5;
const int hfHangCanopy = 11;
const int hfHangRibbons = 22;

// The hybrid media name their style in dynamics.x; a high-fidelity world
// hangs its fabric as a curtain (aurora-loom) or a canopy (umbra-membrane).
int hfClothHang()
{
    int filler = hfFiller();
    if (filler == hfFillerHybrid) {
        int style = int(hfDynamics.x + 0.5);
        if (style == hfHangLoom || style == hfHangCanopy || style == hfHangRibbons) return style;
        return hfHangCurtains;
    }
    if (filler == hfFillerWorld && hfLook() == 6) return hfHangCanopy;
    return hfHangCurtains;
}

vec3 hfClothAnchor(int hang, vec2 uv)
{
    if (hang == hfHangLoom) return vec3(mix(-0.8, 0.8, uv.x), mix(0.65, -0.55, uv.y), 0.0);
    if (hang == hfHangCanopy) {
        // The membrane's rest shape dips between its held edges, as deep as
        // umbra-membrane's "membraneDepth".
        float depth = hfFiller() == hfFillerWorld ? 0.45 * clamp(hfMaterial.y, 0.0, 1.0) : 0.0;
        float bowl = 16.0 * uv.x * (1.0 - uv.x) * uv.y * (1.0 - uv.y);
        return vec3(mix(-0.9, 0.9, uv.x), 0.45 - depth * bowl, mix(-0.6, 0.6, uv.y));
    }
    if (hang == hfHangRibbons) return vec3(mix(-0.9, 0.9, uv.x), mix(0.35, -0.15, uv.y), 0.1 * sin(6.0 * uv.x));
    return vec3(mix(-0.9, 0.9, uv.x), mix(0.7, -0.5, uv.y), 0.0);
}

bool hfClothHeld(int hang, uvec2 cell, uvec2 grid)
{
    uvec2 last = grid - uvec2(1u);
    if (hang == hfHangLoom) return cell.y == 0u || cell.y == last.y;
    if (hang == hfHangRibbons) return cell.x == 0u;
    if (hang == hfHangCanopy) {
        bool edgeX = cell.x == 0u || cell.x == last.x;
        bool edgeY = cell.y == 0u || cell.y == last.y;
        return (edgeX && edgeY) || (edgeX && cell.y % 4u == 0u) || (edgeY && cell.x % 4u == 0u);
    }
    return cell.y == 0u;
}

vec2 hfCellUV(uvec2 cell, uvec2 grid) { return vec2(cell) / vec2(max(grid - uvec2(1u), uvec2(1u))); }

// Everything the cloth keeps inside.
const float hfClothBound = 1.5;
