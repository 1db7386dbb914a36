/*
 * Works out a pass's pixel size from its attachments, asking the colour slots in index order
 * before the depth attachment.
 */
#include "platform/gpu/RenderPassDescriptor.h"

#include "platform/gpu/Texture.h"

#include <algorithm>

namespace velorama::gpu {

Size3 RenderPassDescriptor::renderTargetSize() const
{
    // A texture 5 wide gives 5 >> 1 = 2 at level 1; max stops small sides reaching 0.
    auto sized = [](const Texture& t, uint32_t level) {
        return Size3{std::max(1u, t.width() >> level), std::max(1u, t.height() >> level), 1};
    };
    for (const auto& color : colorAttachments)
        if (color.texture) return sized(*color.texture, color.level);
    if (depthAttachment.texture) return sized(*depthAttachment.texture, depthAttachment.level);
    return Size3{0, 0, 0};
}

} // namespace velorama::gpu
