/*
 * Creates, updates and detaches the output's view. Without a controller the view is still made but
 * not registered, and an update leaves it as it is.
 */
#include "output/MasterOutputSurfaceView.h"

#include "output/ProfessionalOutputController.h"

namespace velorama {

std::shared_ptr<MasterOutputMetalView> MasterOutputSurfaceView::make(const MasterOutputMetalViewServices& services) const
{
    auto view = MasterOutputMetalView::make(output, role, services);
    if (output) output->registerSurface(view);
    return view;
}

void MasterOutputSurfaceView::update(MasterOutputMetalView& view) const
{
    if (output) view.applyOutputSettings(*output);
}

void MasterOutputSurfaceView::dismantle(MasterOutputMetalView& view) { view.detach(); }

} // namespace velorama
