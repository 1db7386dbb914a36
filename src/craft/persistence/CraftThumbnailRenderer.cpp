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
#include "platform/gpu/Texture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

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

// Everything one still keeps between its main-loop steps.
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
    double waitStarted = 0;
    TaskHandle poll;
    bool finished = false;
};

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

void draw(const std::shared_ptr<StillJob>& job)
{
    try {
        resolveSlots(*job);
        gpu::Device& device = *job->device;
        const CompiledCraftProgram& program = job->program;
        auto queue = device.makeCommandQueue("Craft Still");
        auto commands = queue->makeCommandBuffer("Craft Still");
        auto encoder = CraftGraphPassEncoder::make(device);
        if (!encoder) throw CraftError::archiveFailure();
        CraftProgramBuffers buffers(device);
        if (!CraftProgramBuffers::fits(program)) throw CraftError::archiveFailure();
        buffers.load(program, nullptr);
        buffers.writeNodes(evaluateCraftNodes(program, job->document, job->playhead));
        if (!program.mappings.empty())
            std::memcpy(buffers.mappingBuffer()->contents(), program.mappings.data(),
                        program.mappings.size() * sizeof(CraftGPUMapping));

        auto target = device.makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, uint32_t(job->width), uint32_t(job->height),
            gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget, "Craft Still"));
        auto sampler = craftGraphFrame::makeSampler(device);
        if (!target || !sampler) throw CraftError::archiveFailure();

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
                                                       target->width(), target->height());

        CraftFrameBindings bindings;
        bindings.buffers = &buffers;
        bindings.media = job->media;
        bindings.emptyTexture = job->empty;
        bindings.sampler = sampler;
        const CraftHistory noHistory;
        if (!craftGraphFrame::encodeGraphPasses(*encoder, program, uniforms, bindings, noHistory, target, *commands))
            throw CraftError::archiveFailure();
        commands->commit();
        if (!commands->waitUntilCompleted(30.0)) throw CraftError::archiveFailure();
        if (commands->status() != gpu::CommandBuffer::Status::completed || !commands->error().empty()) {
            if (!commands->error().empty()) throw gpu::GpuError(commands->error());
            throw CraftError::archiveFailure();
        }
        auto pixels = device.readPixels(*target);
        if (pixels.size() != size_t(job->width) * size_t(job->height) * 8) throw CraftError::archiveFailure();
        encodeOnWorker(job, std::move(pixels));
    } catch (...) {
        fail(job, std::current_exception());
    }
}

void waitForMedia(const std::shared_ptr<StillJob>& job)
{
    if (job->finished) return;
    if (resolveSlots(*job) || job->main->clock().now() - job->waitStarted >= craftThumbnailMediaWait) {
        job->poll.cancel();
        draw(job);
    }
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
    try {
        job->program = craftCompiler::compile(document, 1);
    } catch (...) {
        main.post([job, error = std::current_exception()] { fail(job, error); });
        return;
    }
    if (!job->device || width <= 0 || height <= 0) {
        main.post([job] { fail(job, std::make_exception_ptr(CraftError::archiveFailure())); });
        return;
    }
    job->document = document;
    job->locations = mediaURLs;
    job->playhead = craftThumbnailPlayhead(document.timeline.duration);
    try {
        job->worker = std::make_shared<CraftMediaWorker>(*job->device, main);
        job->empty = craftGraphFrame::makeEmptyTexture(*job->device);
        for (auto& p : job->providers)
            p = std::make_unique<CraftMediaTextureProvider>(*job->device, job->empty,
                                                            CraftMediaServices{job->worker, main.clock(), {}});
    } catch (...) {
        main.post([job] { fail(job, std::make_exception_ptr(CraftError::archiveFailure())); });
        return;
    }
    job->waitStarted = main.clock().now();
    // The first resolution starts every slot's loading; later ones pick up what arrived.
    main.post([job] {
        if (resolveSlots(*job)) return draw(job);
        job->poll = job->main->scheduleRepeating(0.02, [job] { waitForMedia(job); });
    });
}

} // namespace velorama
