#include "craft/persistence/CraftThumbnailRenderer.h"

#include "composition/VisualThumbnail.h"
#include "craft/compiler/CraftCompiler.h"
#include "craft/model/CraftError.h"
#include "craft/renderer/CraftFrameUniforms.h"
#include "craft/renderer/CraftGraphFrame.h"
#include "craft/renderer/CraftGraphPassEncoder.h"
#include "craft/renderer/CraftMediaTextureProvider.h"
#include "craft/renderer/CraftMediaWorker.h"
#include "craft/renderer/CraftProgramBuffers.h"
#include "craft/store/CraftEvaluation.h"
#include "platform/Clock.h"
#include "platform/MainExecutor.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/DefaultDevice.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/SamplerState.h"
#include "platform/gpu/Texture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <span>

namespace velorama {

namespace {

float halfToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h & 0x8000) << 16;
    const uint32_t exponent = (h >> 10) & 0x1f;
    uint32_t mantissa = h & 0x3ff;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            int e = -1;
            do {
                ++e;
                mantissa <<= 1;
            } while (!(mantissa & 0x400));
            bits = sign | uint32_t(127 - 15 - e) << 23 | (mantissa & 0x3ff) << 13;
        }
    } else if (exponent == 31) {
        bits = sign | 0x7f800000u | mantissa << 13;
    } else {
        bits = sign | (exponent + 127 - 15) << 23 | mantissa << 13;
    }
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Everything one still keeps between its main-loop steps. The GPU objects
// are made, written and recorded on the still's worker only; the main thread
// reads them once the worker's completion has come back through the executor.
struct StillJob {
    gpu::Device* device = nullptr;
    MainExecutor* main = nullptr;
    CraftThumbnailCompletion completion;
    CraftDocument document;
    std::map<Uuid, std::filesystem::path> locations;
    int width = 0, height = 0;
    CompiledCraftProgram program;
    CraftTime playhead;
    std::shared_ptr<CraftMediaWorker> worker;
    std::shared_ptr<gpu::Texture> empty;
    std::array<std::unique_ptr<CraftMediaTextureProvider>, 4> providers;
    std::array<std::shared_ptr<gpu::Texture>, 4> media;
    // Worker-side GPU state.
    std::unique_ptr<CraftGraphPassEncoder> encoder;
    std::unique_ptr<CraftProgramBuffers> buffers;
    std::shared_ptr<gpu::Texture> target;
    std::shared_ptr<gpu::SamplerState> sampler;
    std::shared_ptr<gpu::CommandQueue> queue;
    double waitStarted = 0;
    double drawStarted = 0;
    TaskHandle poll;
    bool finished = false;
};

// How long the GPU may take over one still before it is given up.
constexpr double gpuWait = 30.0;
// How often the main loop looks after a still waiting for media or the GPU.
constexpr double pollInterval = 0.005;

void finish(const std::shared_ptr<StillJob>& job, CraftThumbnailResult result)
{
    if (job->finished) return;
    job->finished = true;
    job->poll.cancel();
    auto completion = std::move(job->completion);
    // Providers and the worker go on the main thread; the worker's queue joins here.
    for (auto& p : job->providers) p.reset();
    job->worker.reset();
    if (completion) completion(std::move(result));
}

void fail(const std::shared_ptr<StillJob>& job, std::exception_ptr error)
{
    finish(job, CraftThumbnailResult{{}, std::move(error)});
}

// Resolves the four slots once; true when every slot that can show a picture
// without a world has one.
bool resolveSlots(StillJob& job)
{
    bool ready = true;
    for (size_t k = 0; k < job.providers.size(); ++k) {
        CraftSlotRequest request;
        if (k < job.program.mediaNodeIDs.size()) request.nodeID = job.program.mediaNodeIDs[k];
        request.document = &job.document;
        request.mediaLocations = &job.locations;
        request.playhead = job.playhead;
        request.isPlaying = false;
        job.media[k] = job.providers[k]->resolveTexture(request);
        if (!request.nodeID || job.media[k] != job.empty) continue;
        const auto node = std::find_if(job.document.nodes.begin(), job.document.nodes.end(),
                                       [&](const CraftNode& n) { return n.id == *request.nodeID; });
        if (node == job.document.nodes.end() || node->kind == CraftNodeKind::builtInVisual) continue;
        // Only a caption or an asset on disk has a picture to wait for.
        if (node->kind == CraftNodeKind::text || (node->mediaAssetID && job.locations.count(*node->mediaAssetID)))
            ready = false;
    }
    return ready;
}

void encodeOnWorker(const std::shared_ptr<StillJob>& job, std::vector<uint8_t> halfPixels)
{
    const int width = job->width, height = job->height;
    auto pixels = std::make_shared<std::vector<uint8_t>>(std::move(halfPixels));
    job->worker->submit<CraftThumbnailResult>(
        [pixels, width, height] {
            CraftThumbnailResult result;
            try {
                result.heic = encodeThumbnailHeic(craftThumbnailBytes(*pixels, width, height), width, height,
                                                  craftThumbnailQuality);
            } catch (const std::exception&) {
                result.error = std::make_exception_ptr(CraftError::archiveFailure());
            }
            return result;
        },
        [job](CraftThumbnailResult result) { finish(job, std::move(result)); });
}

// Worker: compiles the document and makes everything the drawing needs,
// pipelines included, so no compile lands on the main loop.
std::exception_ptr prepareOnWorker(StillJob& job)
{
    try {
        job.program = craftCompiler::compile(job.document, 1);
        gpu::Device& device = *job.device;
        job.empty = craftGraphFrame::makeEmptyTexture(device);
        job.encoder = CraftGraphPassEncoder::make(device);
        if (!job.encoder || !job.empty || !CraftProgramBuffers::fits(job.program)) throw CraftError::archiveFailure();
        job.buffers = std::make_unique<CraftProgramBuffers>(device);
        job.target = device.makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, uint32_t(job.width), uint32_t(job.height),
            gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget, "Craft Still"));
        job.sampler = craftGraphFrame::makeSampler(device);
        if (!job.target || !job.sampler) throw CraftError::archiveFailure();
        job.queue = device.makeCommandQueue("Craft Still");
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

// Main thread: what the read-back brought. `error` is the command buffer's.
void readBack(const std::shared_ptr<StillJob>& job, std::vector<uint8_t> pixels, const std::string& error)
{
    if (job->finished) return;
    job->poll.cancel();
    if (!error.empty()) return fail(job, std::make_exception_ptr(gpu::GpuError(error)));
    if (pixels.size() != size_t(job->width) * size_t(job->height) * 8)
        return fail(job, std::make_exception_ptr(CraftError::archiveFailure()));
    encodeOnWorker(job, std::move(pixels));
}

// Worker: records the graph and its read-back into one command buffer and
// commits it; the render thread runs it, and its completion comes back to the
// main loop. Nothing here waits for the GPU.
std::exception_ptr recordOnWorker(const std::shared_ptr<StillJob>& job,
                                  const std::array<std::shared_ptr<gpu::Texture>, 4>& media)
{
    try {
        const CompiledCraftProgram& program = job->program;
        CraftProgramBuffers& buffers = *job->buffers;
        buffers.load(program, nullptr);
        buffers.writeNodes(evaluateCraftNodes(program, job->document, job->playhead));
        if (!program.mappings.empty())
            std::memcpy(buffers.mappingBuffer()->contents(), program.mappings.data(),
                        program.mappings.size() * sizeof(CraftGPUMapping));

        // Fixed music; the state lanes from the groove override.
        CraftAuditionSnapshot audition;
        audition.bass = 0.46f, audition.mids = 0.34f, audition.highs = 0.28f, audition.energy = 0.48f;
        audition.kick = 0.24f, audition.onset = 0.18f, audition.beat = 0.42f, audition.impact = 0;
        audition.stateIntensity = 0.55f, audition.stateMotion = 0.58f, audition.stateDetail = 0.5f,
        audition.stateExposure = 0.55f;
        for (const auto& o : job->document.choreography.states)
            if (o.id == CraftPerformanceState::groove) {
                audition.applyStateOverride(o);
                break;
            }
        const auto uniforms = craftFrameUniforms::make(program, audition, job->playhead.seconds(), 1.0 / 60.0,
                                                       job->target->width(), job->target->height());

        CraftFrameBindings bindings;
        bindings.buffers = &buffers;
        bindings.media = media;
        bindings.emptyTexture = job->empty;
        bindings.sampler = job->sampler;
        const CraftHistory noHistory;
        auto commands = job->queue->makeCommandBuffer("Craft Still");
        if (!craftGraphFrame::encodeGraphPasses(*job->encoder, program, uniforms, bindings, noHistory, job->target,
                                                *commands))
            throw CraftError::archiveFailure();

        auto pixels = std::make_shared<std::vector<uint8_t>>();
        auto blit = commands->makeBlitCommandEncoder("Craft Still Read-Back");
        blit.readRegion(job->target, 0, gpu::Region{{0, 0, 0}, {job->target->width(), job->target->height(), 1}},
                        [pixels](std::span<const uint8_t> bytes) { pixels->assign(bytes.begin(), bytes.end()); });
        blit.endEncoding();
        // Runs on the render thread after the read-back's own handler. It keeps
        // the job only weakly: a still given up must not end there.
        std::weak_ptr<StillJob> weak = job;
        MainExecutor* main = job->main;
        commands->addCompletedHandler([weak, pixels, main](gpu::CommandBuffer& done) {
            main->post([weak, pixels, error = done.error()] {
                if (auto job = weak.lock()) readBack(job, std::move(*pixels), error);
            });
        });
        commands->commit();
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

// Main thread: hands the slots' pictures to the worker for recording, and
// looks after the GPU from later turns: where the main thread is itself the
// render thread (a headless device) it runs the committed buffer there, and a
// GPU that has not answered in time fails the still.
void draw(const std::shared_ptr<StillJob>& job)
{
    if (job->finished) return;
    resolveSlots(*job);
    job->drawStarted = job->main->clock().now();
    job->poll = job->main->scheduleRepeating(pollInterval, [job] {
        job->queue->poll();
        if (!job->finished && job->main->clock().now() - job->drawStarted >= gpuWait)
            fail(job, std::make_exception_ptr(CraftError::archiveFailure()));
    }, pollInterval);
    job->worker->submit<std::exception_ptr>([job, media = job->media] { return recordOnWorker(job, media); },
                                            [job](std::exception_ptr error) {
                                                if (error) fail(job, error);
                                            });
}

void waitForMedia(const std::shared_ptr<StillJob>& job)
{
    if (job->finished) return;
    if (resolveSlots(*job) || job->main->clock().now() - job->waitStarted >= craftThumbnailMediaWait) {
        job->poll.cancel();
        draw(job);
    }
}

// Main thread, once the worker has prepared: the slots start loading, and the
// still draws when they have their pictures or the wait runs out.
void prepared(const std::shared_ptr<StillJob>& job)
{
    try {
        for (auto& p : job->providers)
            p = std::make_unique<CraftMediaTextureProvider>(*job->device, job->empty,
                                                            CraftMediaServices{job->worker, job->main->clock(), {}});
    } catch (...) {
        return fail(job, std::make_exception_ptr(CraftError::archiveFailure()));
    }
    job->waitStarted = job->main->clock().now();
    // The first resolution starts every slot's loading; later ones pick up what arrived.
    if (resolveSlots(*job)) return draw(job);
    job->poll = job->main->scheduleRepeating(0.02, [job] { waitForMedia(job); });
}

} // namespace

uint8_t craftThumbnailToneMap(float v)
{
    if (!(v > 0)) return 0;   // also NaN
    if (std::isinf(v)) return 255;
    const double c = std::pow(double(v) / (1.0 + double(v)), 0.45454544) * 255.0;
    return uint8_t(std::clamp(c, 0.0, 255.0));
}

std::vector<uint8_t> craftThumbnailBytes(const std::vector<uint8_t>& halfPixels, int width, int height)
{
    const size_t count = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
    std::vector<uint8_t> rgb(count * 3);
    for (size_t i = 0; i < count && (i + 1) * 8 <= halfPixels.size(); ++i)
        for (size_t c = 0; c < 3; ++c) {
            uint16_t h;
            std::memcpy(&h, halfPixels.data() + i * 8 + c * 2, 2);
            rgb[i * 3 + c] = craftThumbnailToneMap(halfToFloat(h));
        }
    return rgb;
}

CraftTime craftThumbnailPlayhead(const CraftTime& duration)
{
    const double quarter = duration.seconds() / 4.0;
    const double t = std::isfinite(quarter) ? std::clamp(quarter, 0.0, 8.0) : 0.0;
    return CraftTime::fromSeconds(t);
}

void renderCraftThumbnail(const CraftDocument& document, const std::map<Uuid, std::filesystem::path>& mediaURLs,
                          int width, int height, MainExecutor& main, CraftThumbnailCompletion completion)
{
    auto job = std::make_shared<StillJob>();
    job->main = &main;
    job->completion = std::move(completion);
    job->device = gpu::defaultDevice();
    job->width = width;
    job->height = height;
    job->document = document;
    job->locations = mediaURLs;
    job->playhead = craftThumbnailPlayhead(document.timeline.duration);
    if (!job->device || width <= 0 || height <= 0) {
        // Without a GPU the compiler's verdict still comes first.
        std::exception_ptr error = std::make_exception_ptr(CraftError::archiveFailure());
        try {
            craftCompiler::compile(document, 1);
        } catch (...) {
            error = std::current_exception();
        }
        main.post([job, error] { fail(job, error); });
        return;
    }
    try {
        job->worker = std::make_shared<CraftMediaWorker>(*job->device, main);
    } catch (...) {
        main.post([job] { fail(job, std::make_exception_ptr(CraftError::archiveFailure())); });
        return;
    }
    job->worker->submit<std::exception_ptr>([job] { return prepareOnWorker(*job); },
                                            [job](std::exception_ptr error) {
                                                if (error) return fail(job, error);
                                                prepared(job);
                                            });
}

} // namespace velorama
