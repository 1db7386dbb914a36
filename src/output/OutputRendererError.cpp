/*
 * Builds the output engine's errors through three named factories, each of which puts a localized
 * sentence in the base class for what() and keeps the raw facts in fields of their own.
 */
#include "output/OutputRendererError.h"

#include "platform/Localization.h"

namespace velorama {

OutputRendererError::OutputRendererError(Kind kind, const std::string& description, int width, int height,
                                         std::string detail)
    : std::runtime_error(description), kind_(kind), width_(width), height_(height), detail_(std::move(detail))
{
}

OutputRendererError OutputRendererError::textureAllocation(int width, int height)
{
    // The English fragments are string-table keys; the numbers are joined
    // afterwards so they never become part of a key.
    const std::string description = localized("The GPU could not allocate a ") + std::to_string(width) + " \u00D7 " +
                                    std::to_string(height) +
                                    localized(" output surface. Choose a lower internal resolution or close other graphics apps.");
    // For 3840 and 2160 the message contains "3840 × 2160", and both numbers are also stored, so a
    // caller need not parse localized text.
    return {Kind::textureAllocation, description, width, height, {}};
}

OutputRendererError OutputRendererError::pipeline(std::string detail)
{
    const std::string description = localized("The output effects could not be prepared: ") + detail;
    // The message already holds its own copy of the detail, so the parameter can be moved from
    // here.
    return {Kind::pipeline, description, 0, 0, std::move(detail)};
}

OutputRendererError OutputRendererError::metalUnavailable()
{
    return {Kind::metalUnavailable, localized("GPU output is unavailable on this computer. Preview remains available."), 0, 0, {}};
}

} // namespace velorama
