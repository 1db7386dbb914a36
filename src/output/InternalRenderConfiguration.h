#pragma once

// The size the world renders at (internal) and the size the output shows
// (output), in pixels. Fixed once made; a change makes a new configuration and
// with it new internal resources.

#include "model/performance/VisualQualityTier.h"

namespace velorama {

struct InternalRenderConfiguration {
    int width = 2;
    int height = 2;
    int outputWidth = 2;
    int outputHeight = 2;

    // Every side at least 2; the internal height is taken as asked (it may
    // exceed the output height, which supersamples) and the width follows the
    // output's aspect, rounded to the nearest even number. An internal height
    // equal to the output height gives exactly the output size.
    static InternalRenderConfiguration forInternalHeight(int outputWidth, int outputHeight, int internalHeight);
    // The tier caps the internal height (economy 720; standard 900, or 1080 from
    // 2160 up; high 1080, or 1440 from 2160 up; ultra none); below the cap the
    // output size is used as it is.
    static InternalRenderConfiguration forQualityTier(int outputWidth, int outputHeight, VisualQualityTier tier);

    bool operator==(const InternalRenderConfiguration&) const = default;
};

} // namespace velorama
