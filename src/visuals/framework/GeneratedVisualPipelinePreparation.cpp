/*
 * Prepares the pipelines of one world as a chain of steps on the executor: collect the plan, build
 * the style, compile, then build the world sets one at a time. Each step posts its successor, so
 * other work on the executor can run in between, while the compile is awaited by polling instead
 * of blocking. The steps share one state object, which the queued steps keep alive even after the
 * owner has gone. The first error, a cancellation or the end of the list finishes the chain, and
 * completion is called at most once.
 */
#include "visuals/framework/GeneratedVisualPipelinePreparation.h"

#include "platform/TaskCancelledError.h"
#include "visuals/framework/SharedComputePipelines.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/framework/GeneratedVisualPrewarmPlan.h"

#include <chrono>

namespace velorama {

struct GeneratedVisualPipelinePreparation::State : std::enable_shared_from_this<State> {
    State(MainExecutor& executor, VisualSystemID world, GeneratedVisualPipelineLibrary& library,
          GeneratedVisualPipelineSetBuilders builders, Completion completion, Compile compile, VisualQualityTier tier)
        : executor(executor),
          world(std::move(world)),
          tier(tier),
          library(library),
          builders(std::move(builders)),
          completion(std::move(completion)),
          compile(std::move(compile))
    {
    }

    // Steps still queued after the owner is destroyed go on using this reference, so the executor
    // must outlive them.
    MainExecutor& executor;
    const VisualSystemID world;
    const VisualQualityTier tier;
    GeneratedVisualPipelineLibrary& library;
    const GeneratedVisualPipelineSetBuilders builders;
    Completion completion;
    const Compile compile;
    std::stop_source stop;
    GeneratedVisualPrewarmPlan plan;
    std::future<void> compiling;
    TaskHandle poll;
    // Index of the next entry of plan.worldSets to build.
    size_t nextWorldSet = 0;
    bool finished = false;

    // The posted closure owns the state, so it survives until the step has run. A step that comes
    // up after the end does nothing.
    void next(void (State::*step)())
    {
        executor.post([self = shared_from_this(), step] {
            if (!self->finished) ((*self).*step)();
        });
    }

    // A null error means success. The flag is set and the callback moved out before it is called,
    // so a callback that leads back here finds the work already done.
    void finish(std::exception_ptr error)
    {
        if (finished) return;
        finished = true;
        poll = TaskHandle();
        if (auto done = std::exchange(completion, nullptr)) done(error);
    }

    // Ends the task with the cancellation error when it was cancelled.
    bool cancelled()
    {
        if (!stop.stop_requested()) return false;
        finish(std::make_exception_ptr(TaskCancelledError()));
        return true;
    }

    // False means that finish has already been called with the error, so the caller has only to
    // return.
    template <class Work> bool attempt(Work&& work)
    {
        try {
            work();
            return true;
        } catch (...) {
            finish(std::current_exception());
            return false;
        }
    }

    void collect()
    {
        if (cancelled()) return;
        const bool collected = attempt([&] {
            plan = GeneratedVisualPrewarmPlan::make(world, library);
            // The plan's direct descriptor is the procedural world's own: the
            // tier's copies replace it, so the economy's are compiled first
            // (the others when a higher tier builds the world).
            if (!plan.descriptors.empty() && builders.proceduralWorldDescriptors)
                plan.descriptors = builders.proceduralWorldDescriptors(library, world, tier);
        });
        if (collected) next(&State::prepareStyle);
    }

    // Without a style it goes straight on, and startCompiling makes the cancellation check.
    void prepareStyle()
    {
        if (plan.proceduralStyle) {
            if (cancelled()) return;
            const bool built = attempt([&] {
                if (builders.proceduralStyle) builders.proceduralStyle(library.device(), *plan.proceduralStyle, tier);
                // The results are dropped here; the calls are made so that the pipelines are
                // requested before the world needs them.
                for (const auto& function : plan.styleComputeFunctions) sharedComputePipeline(function, library.device());
            });
            if (!built) return;
        }
        next(&State::startCompiling);
    }

    void startCompiling()
    {
        if (cancelled()) return;
        attempt([&] {
            auto renders = plan.renderDescriptors(library);
            auto computes = plan.computeFunctions(library);
            // A supplied compile function takes the place of the shader cache. Either one receives
            // the stop token, which is how a cancellation reaches work already running.
            compiling = compile ? compile(library.device(), std::move(renders), std::move(computes), stop.get_token())
                                : VramaShaderCache::prepare(library.device(), std::move(renders), std::move(computes),
                                                            stop.get_token());
            awaitCompiling();
        });
    }

    // Does not test for cancellation while it polls: it waits until the compile itself has ended,
    // and only then reports the result.
    void awaitCompiling()
    {
        // A deferred compile runs when asked for its result; only a running one is polled.
        if (compiling.wait_for(std::chrono::seconds(0)) == std::future_status::timeout) {
            poll = executor.schedule(pollInterval, [self = shared_from_this()] {
                if (!self->finished) self->awaitCompiling();
            });
            return;
        }
        try {
            // Rethrows what the compile threw. It also uses up the future, so this point must be
            // reached only once.
            compiling.get();
        } catch (...) {
            // A compile that stopped because of the cancellation reports it as such.
            finish(stop.stop_requested() ? std::make_exception_ptr(TaskCancelledError()) : std::current_exception());
            return;
        }
        if (cancelled()) return;
        next(&State::buildWorldSet);
    }

    // Builds one set per run and then posts itself. With two sets it runs three times: indexes 0
    // and 1 are built, and the third run finds nextWorldSet equal to 2 and finishes. An empty list
    // finishes on the first run.
    void buildWorldSet()
    {
        if (cancelled()) return;
        if (nextWorldSet == plan.worldSets.size()) {
            library.shaderCache().logPreparationSummary(world.rawValue());
            finish(nullptr);
            return;
        }
        const auto set = plan.worldSets[nextWorldSet++];
        if (!attempt([&] { build(set); })) return;
        // Catches a cancellation requested during the build without waiting for another turn.
        if (cancelled()) return;
        next(&State::buildWorldSet);
    }

    // A builder that was not supplied is skipped, and its set counts as done.
    void build(GeneratedVisualPrewarmPlan::WorldSet set)
    {
        using Set = GeneratedVisualPrewarmPlan::WorldSet;
        gpu::Device& device = library.device();
        switch (set) {
        case Set::tree: if (builders.tree) builders.tree(device); break;
        case Set::rocheRun: if (builders.rocheRun) builders.rocheRun(device); break;
        case Set::summitfall: if (builders.summitfall) builders.summitfall(device); break;
        case Set::highFidelity: if (builders.highFidelity) builders.highFidelity(device, world, plan.highFidelityDetail); break;
        case Set::augmentation: if (builders.augmentation) builders.augmentation(device, world); break;
        }
    }
};

GeneratedVisualPipelinePreparation::GeneratedVisualPipelinePreparation(MainExecutor& executor, VisualSystemID world,
                                                                       GeneratedVisualPipelineLibrary& library,
                                                                       GeneratedVisualPipelineSetBuilders builders,
                                                                       Completion completion, Compile compile,
                                                                       VisualQualityTier tier)
    : state_(std::make_shared<State>(executor, std::move(world), library, std::move(builders), std::move(completion),
                                     std::move(compile), tier))
{
    // Posted from here and not from State's constructor, because shared_from_this works only once
    // a shared_ptr owns the state.
    state_->next(&State::collect);
}

GeneratedVisualPipelinePreparation::~GeneratedVisualPipelinePreparation()
{
    // The owner may be going too: nobody is told. A compile still running
    // stops at its next check and the last step lets the state go.
    state_->completion = nullptr;
    cancel();
}

// Only asks for the stop. The chain ends at a later check, which passes TaskCancelledError to
// completion; after the end a request changes nothing.
void GeneratedVisualPipelinePreparation::cancel() { state_->stop.request_stop(); }

// Also true after an error or a cancellation, and already true while completion is being called.
bool GeneratedVisualPipelinePreparation::isFinished() const { return state_->finished; }

} // namespace velorama
