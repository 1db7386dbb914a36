// What a complete-forest pipeline is compiled for (VRAMA_STYLE, bits):
// 1, its light and shadow are worked out at the corners and blended over
// the pixels (the economy's leaf cards and branches); 2, its part is never
// cut out (bark): its pixels skip the texel's alpha test and keep their
// texel's colour, and with nothing to discard llvmpipe writes their depth
// as it tests it, before shading.

#ifdef VRAMA_STYLE
#if (VRAMA_STYLE & 1u) != 0u
#define TREE_CORNER_LIT
#endif
#if (VRAMA_STYLE & 2u) != 0u
#define TREE_OPAQUE_PART
#endif
#endif
