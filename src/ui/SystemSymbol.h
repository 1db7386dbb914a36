#pragma once

// A system symbol by name ("pause.fill", "headphones"), drawn from our own
// icon table in the current text colour; unknown names leave the square empty.

#include <string_view>

namespace velorama::ui {

// Draws at the cursor and takes a `size` × `size` item.
void SystemSymbol(std::string_view name, float size);

} // namespace velorama::ui
