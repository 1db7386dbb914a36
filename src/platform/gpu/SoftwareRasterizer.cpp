/*
 * Lowers a copy of the renderer string and looks for each known name anywhere in it, so text
 * around the name does not matter.
 */
#include "platform/gpu/SoftwareRasterizer.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace velorama::gpu {

bool isSoftwareRasterizer(std::string_view renderer)
{
    std::string lower(renderer);
    // tolower needs an unsigned char value; a negative char would be undefined.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* name : {"llvmpipe", "softpipe", "swrast"})
        if (lower.find(name) != std::string::npos) return true;
    return false;
}

} // namespace velorama::gpu
