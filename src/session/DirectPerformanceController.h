#pragma once

// Gets the output ready for a show and carries the output workload choices of
// the preferences to it. Preparation builds the pipelines of every world the
// show uses and pre-warms one upcoming world, publishing its progress, then
// how many worlds it was handed or the message of its failure. The workload
// mode, the laptop preview refresh and the rendering settings used while
// sharing live in the preferences document; the controller applies them to
// the output at construction (writing nothing) and whenever they change.
//
// Main thread only. Every cancellation, and so every start, raises the
// generation; progress and results of an older generation leave no trace.
// Cancellations are silent. The output and the preferences must outlive it.

#include "preferences/DirectPreferences.h"
#include "model/catalog/VisualSystemID.h"
#include "platform/Observable.h"
#include "rendering/DisplayRenderingSettings.h"
#include "rendering/RenderingSettingsEnums.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

class ProfessionalOutputController;
class VisualSystemsPreparation;

class DirectPerformanceController final {
public:
    DirectPerformanceController(ProfessionalOutputController& output, DirectPreferences& preferences);
    ~DirectPerformanceController();
    DirectPerformanceController(const DirectPerformanceController&) = delete;
    DirectPerformanceController& operator=(const DirectPerformanceController&) = delete;

    // Cancels any running preparation and starts one for the worlds (the live
    // set's rotation); repeats are prepared once but counted in preparedCount.
    void preparePerformance(std::vector<VisualSystemID> worlds);
    // Stops the running preparation, if any, and makes the output discard the
    // world it prepared ahead. The issue and the count stay.
    void cancelPreparation();
    // completed ÷ max(total, 1) while `generation` is current.
    void updatePreparationProgress(int completed, int total, uint64_t generation);

    // Workload commands; each document change is saved at once.
    // Cancels preparation.
    void setWorkloadMode(RenderingWorkloadMode mode);
    // Preparation continues.
    void setLaptopPreviewRefresh(LaptopPreviewRefresh refresh);
    // While sharing the laptop: stored as the sharing settings. Otherwise the
    // output's own settings, which it persists itself; the document stays.
    // Preparation continues.
    void applyRenderingSettings(DisplayRenderingSettings settings);
    // Cancels preparation, forgets the sharing settings, resets the budget.
    void resetSharingRenderingSettings();
    // Cancels preparation; shared laptop without settings of the user's.
    void restoreSharedLaptopDefaults();

    // None unless a preparation runs; 0…1 while one does.
    const std::optional<double>& preparationProgress() const { return preparationProgress_.get(); }
    void setPreparationProgress(std::optional<double> progress) { preparationProgress_.set(progress); }
    const std::optional<std::string>& preparationIssue() const { return preparationIssue_.get(); }
    void setPreparationIssue(std::optional<std::string> issue) { preparationIssue_.set(std::move(issue)); }
    // Entries of the list handed to the last preparation that completed.
    int preparedCount() const { return preparedCount_.get(); }
    void setPreparedCount(int count) { preparedCount_.set(count); }
    uint64_t generation() const { return generation_; }
    bool isPreparing() const { return task_ != nullptr; }

    [[nodiscard]] Subscription observePreparationProgress(std::function<void(const std::optional<double>&)> fn)
    {
        return preparationProgress_.observe(std::move(fn));
    }
    [[nodiscard]] Subscription observePreparationIssue(std::function<void(const std::optional<std::string>&)> fn)
    {
        return preparationIssue_.observe(std::move(fn));
    }
    [[nodiscard]] Subscription observePreparedCount(std::function<void(const int&)> fn)
    {
        return preparedCount_.observe(std::move(fn));
    }

    ProfessionalOutputController& output() { return output_; }
    DirectPreferences& preferences() { return preferences_; }

private:
    void finishPreparation(std::exception_ptr error, uint64_t generation, int count);

    ProfessionalOutputController& output_;
    DirectPreferences& preferences_;
    Observable<std::optional<double>> preparationProgress_;
    Observable<std::optional<std::string>> preparationIssue_;
    Observable<int> preparedCount_{0};
    std::shared_ptr<VisualSystemsPreparation> task_;
    uint64_t generation_ = 0;
    // The preparation's callbacks hold this weakly, so a late one after the
    // controller is gone finds nothing.
    std::shared_ptr<DirectPerformanceController*> self_ = std::make_shared<DirectPerformanceController*>(this);
};

} // namespace velorama
