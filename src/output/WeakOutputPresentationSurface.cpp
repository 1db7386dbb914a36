/*
 * Keeps a list of weak references that cleans itself as it is changed, and hands out strong ones
 * for use. Registering a surface never keeps it alive.
 */
#include "output/WeakOutputPresentationSurface.h"

#include <algorithm>

namespace velorama {

bool OutputPresentationSurfaceList::add(const std::shared_ptr<OutputPresentationSurface>& surface)
{
    prune();
    if (!surface) return false;
    // A released entry matches nothing, so a new surface at a dead one's address is still added.
    for (const auto& entry : entries_)
        if (entry.refersTo(surface.get())) return false;
    entries_.push_back({surface});
    return true;
}

void OutputPresentationSurfaceList::remove(const OutputPresentationSurface* surface)
{
    std::erase_if(entries_, [&](const WeakOutputPresentationSurface& entry) {
        return entry.isReleased() || entry.refersTo(surface);
    });
}

void OutputPresentationSurfaceList::prune()
{
    std::erase_if(entries_, [](const WeakOutputPresentationSurface& entry) { return entry.isReleased(); });
}

std::vector<std::shared_ptr<OutputPresentationSurface>> OutputPresentationSurfaceList::surfaces() const
{
    // The strong pointers keep the surfaces alive while the caller goes through them.
    std::vector<std::shared_ptr<OutputPresentationSurface>> result;
    result.reserve(entries_.size());
    for (const auto& entry : entries_)
        if (auto surface = entry.value.lock()) result.push_back(std::move(surface));
    return result;
}

} // namespace velorama
