#pragma once

// What the rendering status table shows: the internal height, the output size
// and the motion, each as selected (the display settings on the page) and as
// active (the output now, after the shared-laptop workload limits), and while
// the laptop is shared how its own preview refreshes. Sizes are worked out for
// the stage screen's pixels (its bounds times its drawable scale), 1920 × 1080
// without a screen. Read afresh from the output on every call; main thread only.

#include "platform/window/Screen.h"
#include "rendering/DisplayRenderingSettings.h"
#include "rendering/RenderSize.h"

#include <optional>
#include <string>

namespace velorama {
class ProfessionalOutputController;
}

namespace velorama::ui {

class DirectRenderingStatusViewModel {
public:
    struct Content {
        std::string selectedInternal;   // "1080p"
        std::string activeInternal;
        std::string selectedOutput;     // "1920 × 1080"
        std::string activeOutput;
        std::string selectedMotion;
        std::string activeMotion;
        std::optional<std::string> laptopPreview;   // only while sharing
    };

    DirectRenderingStatusViewModel(const ProfessionalOutputController& output, DisplayRenderingSettings settings,
                                   bool sharing)
        : output_(output), settings_(std::move(settings)), sharing_(sharing)
    {
    }

    Content content() const;

    // What the rules below are worked out from.
    static RenderSize stagePixelSize(const std::optional<Screen>& screen);
    // A fixed render resolution's height; otherwise the smaller of the GPU
    // class's cap and the fitted output height. No workload limit.
    static int selectedInternalHeight(const DisplayRenderingSettings& settings, RenderingResolutionProfile profile,
                                      RenderSize stage);
    static std::string selectedMotionText(DisplayMotionRendering motion);
    // The hybrid text only when hybrid is asked, a renderer exists, it has not
    // failed to interpolate and the GPU supports interpolation.
    static std::string activeMotionText(DisplayMotionRendering motion, bool hasRenderer, bool interpolationFailed,
                                        bool interpolationSupported, int targetFrameRate);
    static std::string sizeText(int width, int height);

private:
    const ProfessionalOutputController& output_;
    DisplayRenderingSettings settings_;
    bool sharing_;
};

} // namespace velorama::ui
