#pragma once

// A named list of library documents, kept in the order the library returns it.

#include "platform/Uuid.h"

#include <string>
#include <vector>

namespace velorama {

struct VisualBank {
    Uuid id;
    std::string name;
    std::vector<Uuid> visualIDs;

    bool operator==(const VisualBank&) const = default;
};

} // namespace velorama
