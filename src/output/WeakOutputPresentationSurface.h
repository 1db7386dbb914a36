#pragma once

#include "output/OutputPresentationSurface.h"

#include <memory>
#include <vector>

namespace velorama {

// One entry of the output's surface list; released once its surface is gone.
struct WeakOutputPresentationSurface {
    std::weak_ptr<OutputPresentationSurface> value;

    bool isReleased() const { return value.expired(); }
    bool refersTo(const OutputPresentationSurface* surface) const
    {
        auto held = value.lock();
        return held && held.get() == surface;
    }
};

// The output's surfaces in registration order, held weakly, each at most once
// (by identity). Main thread only.
class OutputPresentationSurfaceList {
public:
    // Prunes released entries, then appends the surface unless it is already
    // listed; true when it was appended.
    bool add(const std::shared_ptr<OutputPresentationSurface>& surface);
    // Removes every entry that is released or refers to this very surface.
    void remove(const OutputPresentationSurface* surface);
    // Removes the released entries; the others keep their order.
    void prune();

    // The live surfaces in registration order.
    std::vector<std::shared_ptr<OutputPresentationSurface>> surfaces() const;
    const std::vector<WeakOutputPresentationSurface>& entries() const { return entries_; }

private:
    std::vector<WeakOutputPresentationSurface> entries_;
};

} // namespace velorama
