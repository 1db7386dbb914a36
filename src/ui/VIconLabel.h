#pragma once

// A title with a leading icon, the icon at `iconSize` and the title centred on it.

#include "ui/VIconSymbol.h"

namespace velorama::ui {

void VIconLabel(const char* title, VIconSymbol symbol, float iconSize);

} // namespace velorama::ui
