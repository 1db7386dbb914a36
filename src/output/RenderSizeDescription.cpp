/*
 * Formats the render size for the renderer status text; a difference in width or height alone is
 * enough to show both sizes.
 */
#include "output/RenderSizeDescription.h"

#include "platform/Localization.h"

namespace velorama {

std::string describeRenderSize(int width, int height, int outputWidth, int outputHeight)
{
    const std::string size = std::to_string(width) + "×" + std::to_string(height);
    if (width == outputWidth && height == outputHeight) return localized("Native ") + size;
    return size + " → " + std::to_string(outputWidth) + "×" + std::to_string(outputHeight);
}

} // namespace velorama
