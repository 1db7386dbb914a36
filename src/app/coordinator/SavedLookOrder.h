#pragma once

// The order of saved looks in the library: the newest modifiedAt first; at
// equal times names as a file browser orders them (letter case ignored, digit
// runs compared by value, the current locale's alphabet); otherwise the given
// order is kept.

#include "model/catalog/VisualDocument.h"
#include "platform/FileNameOrder.h"

#include <string>
#include <vector>

namespace velorama {

void sortSavedLooks(std::vector<VisualDocument>& looks);

} // namespace velorama
