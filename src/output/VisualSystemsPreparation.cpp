/*
 * Runs the work as a chain of asynchronous steps: one pipeline preparation per listed world, then
 * a wait for the first listed world that is not the renderer's scene. Each callback holds only a
 * weak pointer and checks finished_, so a late one does nothing once the object is gone or done.
 * The object must be owned by a shared_ptr before start, since an empty weak pointer would stop
 * the chain silently.
 */
#include "output/VisualSystemsPreparation.h"

#include "output/MasterOutputRenderer.h"
#include "platform/TaskCancelledError.h"
#include "visuals/framework/GeneratedVisualPipelinePreparation.h"

#include <algorithm>

namespace velorama {

VisualSystemsPreparation::VisualSystemsPreparation(MainExecutor& executor, MasterOutputRenderer& renderer,
                                                   std::vector<VisualSystemID> worlds, Progress progress,
                                                   Completion completion)
    : executor_(executor), renderer_(renderer), progress_(std::move(progress)), completion_(std::move(completion))
{
    // Order is kept, which decides the next world later: A, B, A becomes A, B.
    for (auto& world : worlds)
        if (std::find(worlds_.begin(), worlds_.end(), world) == worlds_.end()) worlds_.push_back(std::move(world));
}

VisualSystemsPreparation::~VisualSystemsPreparation()
{
    // Emptied first, so nothing set off by the teardown below can call it.
    completion_ = nullptr;
    pipelines_.reset();
    wait_.cancel();
}

void VisualSystemsPreparation::start()
{
    std::weak_ptr<VisualSystemsPreparation> weak = weak_from_this();
    executor_.post([weak] {
        auto self = weak.lock();
        if (!self || self->finished_) return;
        // With no worlds the total is 0 + 1, so the one report is (1, 1).
        if (self->worlds_.empty()) {
            if (self->progress_) self->progress_(1, 1);
            self->finish(nullptr);
            return;
        }
        self->prepareWorld(0);
    });
}

void VisualSystemsPreparation::cancel()
{
    if (finished_) return;
    finish(std::make_exception_ptr(TaskCancelledError()));
}

void VisualSystemsPreparation::prepareWorld(size_t index)
{
    if (index == worlds_.size()) {
        waitForNextWorld();
        return;
    }
    std::weak_ptr<VisualSystemsPreparation> weak = weak_from_this();
    pipelines_ = renderer_.preparePipelines(worlds_[index], [weak, index](std::exception_ptr error) {
        auto self = weak.lock();
        if (!self || self->finished_) return;
        if (error) {
            self->finish(error);
            return;
        }
        // Three worlds give 1/4, 2/4 and 3/4 here; waitForNextWorld reports 4/4.
        const int total = int(self->worlds_.size()) + 1;
        if (self->progress_) self->progress_(int(index) + 1, total);
        // The finished task is released on the next turn, outside its own completion.
        self->executor_.post([weak, index] {
            auto again = weak.lock();
            if (again && !again->finished_) again->prepareWorld(index + 1);
        });
    });
}

void VisualSystemsPreparation::waitForNextWorld()
{
    pipelines_.reset();
    const int total = int(worlds_.size()) + 1;
    // The scene is read now, not at start. As worlds_ has no duplicates, nothing is found only
    // when its sole world is on screen.
    auto next = std::find_if(worlds_.begin(), worlds_.end(),
                             [&](const VisualSystemID& world) { return world != renderer_.sceneID(); });
    if (next == worlds_.end()) {
        if (progress_) progress_(total, total);
        finish(nullptr);
        return;
    }
    std::weak_ptr<VisualSystemsPreparation> weak = weak_from_this();
    wait_ = renderer_.waitUntilWorldReady(*next, [weak, total](std::exception_ptr error) {
        auto self = weak.lock();
        if (!self || self->finished_) return;
        if (!error && self->progress_) self->progress_(total, total);
        self->finish(error);
    });
}

void VisualSystemsPreparation::finish(std::exception_ptr error)
{
    // Set before the cancels, so a callback they trigger returns early instead of finishing twice.
    finished_ = true;
    wait_.cancel();
    if (pipelines_) pipelines_->cancel();
    // Moved to a local because the completion may release the last owner; no member is touched
    // after the call.
    auto done = std::move(completion_);
    completion_ = nullptr;
    if (done) done(error);
}

} // namespace velorama
