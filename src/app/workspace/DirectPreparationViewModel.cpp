/*
 * Gathers the performance controller's preparation state into one snapshot and passes the start
 * and cancel clicks back to it.
 */
#include "app/workspace/DirectPreparationViewModel.h"

#include "platform/Localization.h"
#include "session/DirectPerformanceController.h"
#include "session/LiveSetController.h"

namespace velorama::ui {

DirectPreparationViewModel::Content DirectPreparationViewModel::content() const
{
    Content content;
    content.progress = performance_.preparationProgress();
    content.issue = performance_.preparationIssue();
    // A count of 0 leaves the text absent, so the view draws no line instead of "Prepared 0 world
    // shaders". An issue hides the count even when some worlds were prepared.
    if (!content.issue && performance_.preparedCount() >= 1) content.preparedText = preparedText(performance_.preparedCount());
    return content;
}

void DirectPreparationViewModel::prepareSet() { performance_.preparePerformance(liveSet_.rotation()); }

void DirectPreparationViewModel::cancelPreparation() { performance_.cancelPreparation(); }

std::string DirectPreparationViewModel::preparedText(int count)
{
    return localizedWith("Prepared %@ world shaders", std::to_string(count));
}

} // namespace velorama::ui
