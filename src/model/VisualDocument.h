#pragma once

// A Custom Visual document as far as the world catalogue reads it: its name,
// whether it shipped with the application, and the worlds its layers draw.
// Built-in documents carry the world's title as the document name and as the
// names of their generated layers, which is why renamed worlds rewrite them.

#include "model/VisualSystemID.h"

#include <optional>
#include <string>
#include <vector>

namespace velorama {

enum class VisualDocumentOrigin {
    builtIn,
    user,
};

struct VisualLayer {
    std::string name;
    // Absent for layers that draw no world (media, text).
    std::optional<VisualSystemID> visualSystemID;

    bool operator==(const VisualLayer&) const = default;
};

struct VisualDocument {
    std::string name;
    VisualDocumentOrigin origin = VisualDocumentOrigin::user;
    std::vector<VisualLayer> layers; // in drawing order

    bool operator==(const VisualDocument&) const = default;
};

} // namespace velorama
