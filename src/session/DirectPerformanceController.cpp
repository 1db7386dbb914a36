/*
 * Runs one preparation of the output at a time and keeps the workload choices in step between
 * preferences and output. preparePerformance gives the output two callbacks that carry a weak
 * handle and the generation of their start; they end in updatePreparationProgress and
 * finishPreparation, which drop them once cancelPreparation has raised the number. Workload
 * commands that cancel do so first, then store the choice, then apply it to the output.
 */
#include "session/DirectPerformanceController.h"

#include "output/ProfessionalOutputController.h"
#include "output/VisualSystemsPreparation.h"
#include "platform/TaskCancelledError.h"

#include <algorithm>

namespace velorama {

DirectPerformanceController::DirectPerformanceController(ProfessionalOutputController& output,
                                                         DirectPreferences& preferences)
    : output_(output), preferences_(preferences)
{
    const DirectPreferenceDocument& document = preferences_.value();
    // The sharing settings go in before the mode, so a stored shared mode is applied with its
    // settings already there.
    output_.setSharedRenderingSettings(document.sharingRenderingSettings);
    output_.applyWorkloadMode(document.workloadMode.value_or(RenderingWorkloadMode::dedicated));
    output_.setLaptopPreviewRefresh(document.laptopPreviewRefresh.value_or(LaptopPreviewRefresh::lightweight));
}

DirectPerformanceController::~DirectPerformanceController()
{
    // The handle goes first, so a callback that fires while the task is being destroyed can no
    // longer reach this object.
    self_.reset();
    // Destroying the preparation stops it without a completion.
    task_.reset();
}

void DirectPerformanceController::preparePerformance(std::vector<VisualSystemID> worlds)
{
    cancelPreparation();
    preparationIssue_.set(std::nullopt);
    preparedCount_.set(0);
    // Progress must hold a value before the output is called: the check at the end of this method
    // takes an empty one as already finished.
    preparationProgress_.set(0.0);

    // Read after cancelPreparation has raised the generation; taken earlier, it would make the new
    // callbacks stale from the start.
    const uint64_t started = generation_;
    // The count has to be taken before the list is moved into the output.
    const int count = int(worlds.size());
    std::weak_ptr<DirectPerformanceController*> weak = self_;
    auto progress = [weak, started](int completed, int total) {
        if (auto self = weak.lock()) (*self)->updatePreparationProgress(completed, total, started);
    };
    auto completion = [weak, started, count](std::exception_ptr error) {
        if (auto self = weak.lock()) (*self)->finishPreparation(error, started, count);
    };
    // Kept in a local at first. Storing a task whose completion has already run would leave
    // isPreparing() true with nothing running.
    auto task = output_.prepareVisualSystems(std::move(worlds), std::move(progress), std::move(completion));
    // An output that fails at once may already have finished this preparation.
    if (generation_ == started && preparationProgress_.get()) task_ = std::move(task);
}

void DirectPerformanceController::finishPreparation(std::exception_ptr error, uint64_t generation, int count)
{
    if (generation != generation_) return;
    if (!error) {
        preparedCount_.set(count);
    } else {
        try {
            // Rethrowing is the way to tell the error types apart. The cancellation handler has to
            // stay ahead of the general ones, or a cancel could be published as an issue.
            std::rethrow_exception(error);
        } catch (const TaskCancelledError&) {
            // Cancellations are silent.
        } catch (const std::exception& failure) {
            preparationIssue_.set(std::string(failure.what()));
        } catch (...) {
            preparationIssue_.set(std::string("The performance could not be prepared."));
        }
    }
    preparationProgress_.set(std::nullopt);
    task_.reset();
}

void DirectPerformanceController::cancelPreparation()
{
    // Raised before the task is cancelled, so callbacks that fire during the cancel already count
    // as stale.
    ++generation_;
    if (task_) {
        // Moving the task out empties task_ before cancel() runs, so a nested call finds nothing
        // to cancel, while the local keeps its reference until the cancel returns.
        auto task = std::move(task_);
        task->cancel();
    }
    preparationProgress_.set(std::nullopt);
    output_.cancelVisualSystemPreparation();
}

void DirectPerformanceController::updatePreparationProgress(int completed, int total, uint64_t generation)
{
    if (generation != generation_) return;
    // 3 of 4 gives 0.75, and 0 of 0 gives 0 instead of a division by zero.
    preparationProgress_.set(double(completed) / double(std::max(total, 1)));
}

void DirectPerformanceController::setWorkloadMode(RenderingWorkloadMode mode)
{
    cancelPreparation();
    preferences_.updateValue([mode](DirectPreferenceDocument& d) { d.workloadMode = mode; });
    output_.applyWorkloadMode(mode);
}

void DirectPerformanceController::setLaptopPreviewRefresh(LaptopPreviewRefresh refresh)
{
    preferences_.updateValue([refresh](DirectPreferenceDocument& d) { d.laptopPreviewRefresh = refresh; });
    output_.setLaptopPreviewRefresh(refresh);
}

void DirectPerformanceController::applyRenderingSettings(DisplayRenderingSettings settings)
{
    // The output's current mode decides, not the stored one.
    if (output_.workloadMode() == RenderingWorkloadMode::sharedLaptop) {
        // The settings are copied into the document here, so the move into the output has to come
        // after.
        preferences_.updateValue([&settings](DirectPreferenceDocument& d) { d.sharingRenderingSettings = settings; });
        output_.setSharedRenderingSettings(std::move(settings));
    } else {
        output_.setDisplayRenderingSettings(std::move(settings));
    }
}

void DirectPerformanceController::resetSharingRenderingSettings()
{
    cancelPreparation();
    preferences_.updateValue([](DirectPreferenceDocument& d) { d.sharingRenderingSettings.reset(); });
    output_.setSharedRenderingSettings(std::nullopt);
    output_.resetWorkloadBudget();
    output_.publishWorkloadBudget();
    output_.updateFrameScheduler();
}

void DirectPerformanceController::restoreSharedLaptopDefaults()
{
    cancelPreparation();
    preferences_.updateValue([](DirectPreferenceDocument& d) { d.workloadMode = RenderingWorkloadMode::sharedLaptop; });
    preferences_.updateValue([](DirectPreferenceDocument& d) { d.sharingRenderingSettings.reset(); });
    output_.restoreSharedLaptopDefaults();
}

} // namespace velorama
