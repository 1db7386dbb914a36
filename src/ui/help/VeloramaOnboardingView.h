#pragma once

// The guided introduction as drawn: the atmosphere, the background preview on
// the first and last steps, the wordmark and the step's title, the two source
// cards (keys "1" and "2"), the calibration panel, the map of the interface,
// the error banner and the footer. It fills the current window, which the
// host sizes to size() and presents as a sheet. Main thread.

#include "ui/help/HelpGuideLink.h"
#include "ui/help/VeloramaOnboardingModel.h"

#include <SDL.h>

#include <memory>

namespace velorama {
class ProfessionalOutputController;
namespace gpu {
class Device;
}
}

namespace velorama::ui {

class PreviewSurfaceView;
class VeloramaWordmark;

class VeloramaOnboardingView {
public:
    struct Surfaces {
        // The output the previews show; black when null.
        std::shared_ptr<ProfessionalOutputController> output;
        SDL_Window* hostWindow = nullptr;
        // Draws the wordmark's portal mark; no wordmark without one.
        gpu::Device* device = nullptr;
    };

    VeloramaOnboardingView(VeloramaOnboardingModel::Services services, Surfaces surfaces,
                           std::function<void()> completion, bool startsWithCalibration);
    ~VeloramaOnboardingView();

    // Draws into the current window, `size` from its top-left corner. False
    // when Escape asked to dismiss it, which it may only while no connection runs.
    bool draw(ImVec2 size);

    VeloramaOnboardingModel& model() { return model_; }
    ImVec2 size() const { return model_.size(); }
    // True while the background or panel preview is attached to the output.
    bool showsBackgroundPreview() const;

private:
    void drawAtmosphere(ImVec2 min, ImVec2 max);
    void drawHeader(float width);
    void drawSourceStep(float width);
    void drawResponseStep(float width, float height);
    void drawLiveSetStep(float width);
    void drawBanner(float width);
    void drawFooter(float width);
    bool sourceCard(int index, float width, float height);

    VeloramaOnboardingModel model_;
    Surfaces surfaces_;
    std::unique_ptr<PreviewSurfaceView> background_;
    std::unique_ptr<PreviewSurfaceView> panelPreview_;
    std::unique_ptr<VeloramaWordmark> wordmark_;
    HelpGuideLink helpLink_{std::nullopt};
    float hover_[2] = {0, 0};
};

} // namespace velorama::ui
