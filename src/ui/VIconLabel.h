#pragma once

// A title with a leading icon, the icon at `iconSize` and the title centred on it.

#include "ui/VIconSymbol.h"

#include <string_view>

namespace velorama::ui {

void VIconLabel(const char* title, VIconSymbol symbol, float iconSize);
// The same with a system symbol by name ("leaf", "checkmark.circle").
void VIconLabel(const char* title, std::string_view systemSymbol, float iconSize);

} // namespace velorama::ui
