#pragma once

// The rendering status table of the display settings page: selected against
// active internal height, output size and motion, and the laptop preview
// while the laptop is shared. The page rebuilds it with fresh settings.

#include "app/workspace/DirectRenderingStatusViewModel.h"

namespace velorama::ui {

class DirectRenderingStatusView {
public:
    DirectRenderingStatusView(const ProfessionalOutputController& output, DisplayRenderingSettings settings,
                              bool sharing)
        : model_(output, std::move(settings), sharing)
    {
    }

    void draw();

private:
    DirectRenderingStatusViewModel model_;
};

} // namespace velorama::ui
