#pragma once

// The internal render height the user's resolution preference allows for a
// fixed output height, with a short text that explains it. The output owns one
// (for 2160 lines) and hands it every new preference; nothing adapts the height
// per frame. Main thread only.

#include "output/OutputSettingsEnums.h"
#include "platform/Observable.h"

#include <string>

namespace velorama {

class AdaptiveRenderResolutionController {
public:
    // The output height is raised to at least 2.
    AdaptiveRenderResolutionController(int outputHeight, InternalRenderResolutionPreference preference);
    AdaptiveRenderResolutionController(const AdaptiveRenderResolutionController&) = delete;
    AdaptiveRenderResolutionController& operator=(const AdaptiveRenderResolutionController&) = delete;

    // min(max(outputHeight, 2), the preference's cap).
    static int targetHeight(int outputHeight, InternalRenderResolutionPreference preference);

    // Recomputes the height and the text; an equal result notifies nobody.
    void setPreference(InternalRenderResolutionPreference preference);

    int outputHeight() const { return outputHeight_; }

    Observable<int> currentHeight;
    Observable<std::string> lastChangeReason; // localized
    Observable<InternalRenderResolutionPreference> preference;

private:
    int outputHeight_;
};

} // namespace velorama
