#pragma once

// One pictogram of the vocabulary, fitted and centred in a square, in the
// foreground (text) colour of where it stands. An icon alone is decoration:
// the enclosing control or label carries the words.

#include "ui/VIconSymbol.h"

namespace velorama::ui {

// How much the caller means the icon to stand out. The drawing is the same
// for all four; colour comes from the surrounding foreground.
enum class VIconEmphasis {
    regular,
    selected,
    state,
    hero,
};

// Draws at the cursor and takes a `size` × `size` item.
void VIcon(VIconSymbol symbol, float size, VIconEmphasis emphasis = VIconEmphasis::regular);

} // namespace velorama::ui
