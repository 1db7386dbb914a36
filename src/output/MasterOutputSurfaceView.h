#pragma once

// How the interface places the output's view in the main window and the
// editor: make creates and registers a view, update passes the settings on,
// dismantle detaches it.

#include "output/MasterOutputMetalView.h"

#include <memory>

namespace velorama {

struct MasterOutputSurfaceView {
    std::shared_ptr<ProfessionalOutputController> output;
    OutputPresentationRole role = OutputPresentationRole::preview;

    std::shared_ptr<MasterOutputMetalView> make(const MasterOutputMetalViewServices& services) const;
    void update(MasterOutputMetalView& view) const;
    static void dismantle(MasterOutputMetalView& view);
};

} // namespace velorama
