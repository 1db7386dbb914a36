#pragma once

// A world's identifier as the picture and parameter tests show it: the slug
// after its last dot ("local.tolvik.velorama.visual.roche-run" is
// "roche-run"), and as a test name, where GoogleTest takes letters, digits
// and underscores alone ("roche_run").

#include <cctype>
#include <string>

namespace velorama::testing {

inline std::string worldSlug(const std::string& identifier) { return identifier.substr(identifier.rfind('.') + 1); }

inline std::string worldTestName(const std::string& identifier)
{
    std::string name = worldSlug(identifier);
    for (auto& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

} // namespace velorama::testing
