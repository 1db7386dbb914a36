#pragma once

// Readies a list of worlds before a performance: each world's pipelines are
// compiled in turn, then the first listed world that is not on screen is
// prepared as the next world. Progress is reported as (done, total) with
// total = worlds + 1: after each world, and once more when the next world is
// ready. One completion, on the main loop: nothing, the cancellation error
// (TaskCancelledError) or the first failure.
//
// It works on one renderer, which must outlive it or cancel it first (the
// output controller cancels every preparation before it releases a renderer).
// Destroying it cancels the work without calling the completion. Main thread only.

#include "model/catalog/VisualSystemID.h"
#include "platform/MainExecutor.h"

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace velorama {

class GeneratedVisualPipelinePreparation;
class MasterOutputRenderer;

class VisualSystemsPreparation : public std::enable_shared_from_this<VisualSystemsPreparation> {
public:
    using Progress = std::function<void(int completed, int total)>;
    using Completion = std::function<void(std::exception_ptr)>;

    // Repeated worlds are prepared once, at their first place.
    VisualSystemsPreparation(MainExecutor& executor, MasterOutputRenderer& renderer, std::vector<VisualSystemID> worlds,
                             Progress progress, Completion completion);
    ~VisualSystemsPreparation();
    VisualSystemsPreparation(const VisualSystemsPreparation&) = delete;
    VisualSystemsPreparation& operator=(const VisualSystemsPreparation&) = delete;

    // Begins on the main loop's next turn.
    void start();
    // Ends the work with the cancellation error, unless it has finished.
    void cancel();
    bool isFinished() const { return finished_; }
    const std::vector<VisualSystemID>& worlds() const { return worlds_; }

private:
    void prepareWorld(size_t index);
    void waitForNextWorld();
    void finish(std::exception_ptr error);

    MainExecutor& executor_;
    MasterOutputRenderer& renderer_;
    std::vector<VisualSystemID> worlds_;
    Progress progress_;
    Completion completion_;
    std::unique_ptr<GeneratedVisualPipelinePreparation> pipelines_;
    TaskHandle wait_;
    bool finished_ = false;
};

} // namespace velorama
