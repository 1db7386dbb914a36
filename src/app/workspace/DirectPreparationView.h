#pragma once

// "Before your set": starts and cancels the preparation of the live set's
// worlds and shows its progress, its issue or how many worlds it prepared.

#include "app/workspace/DirectPreparationViewModel.h"

namespace velorama::ui {

class DirectPreparationView {
public:
    DirectPreparationView(DirectPerformanceController& performance, LiveSetController& liveSet)
        : model_(performance, liveSet)
    {
    }

    void draw();

private:
    DirectPreparationViewModel model_;
};

} // namespace velorama::ui
