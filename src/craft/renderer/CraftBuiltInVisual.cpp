// The embedded built-in world of a media slot: a world backend kept across
// frames and drawn into a texture of its own, rebuilt only when the world,
// the rendering settings, the tier or the size changes.

#include "craft/compiler/CraftGPURecords.h"
#include "craft/renderer/CraftMediaSlots.h"
#include "craft/renderer/CraftMediaTextureProvider.h"
#include "platform/JsonCoding.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

#include <algorithm>
#include <exception>

namespace velorama {

namespace {

// Start of the hash chain that seeds a world: its raw value and then the node's id are folded in,
// so the same node showing the same world gets the same seed after every rebuild.
constexpr uint64_t builtInSeedStart = 0x14650fb0739d0383ull;
// How far the clock must move on after a failed build before the same world is tried again, so a
// failing build is not repeated every frame.
constexpr double retryDelay = 2.0;

// Rethrows to recover the exception's type, so the pointer must not be null; both callers pass the
// exception they are just handling.
std::string messageOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return GeneratedVisualBackendError::message(GeneratedVisualBackendError::Kind::resourceAllocation,
                                                    "Craft built-in visual");
    }
}

} // namespace

CraftMediaTextureProvider::TexturePtr CraftMediaTextureProvider::builtInVisualTexture(
    const CraftNode& node, const CraftBuiltInRenderContext* context)
{
    // Nothing is encoded here: the caller gets the last picture, or null if no world was ever
    // built.
    if (!context || !node.visualSystemRawID || !context->commandBuffer) return builtInTexture_;
    const VisualSystemID world(craftBuiltInWorld::resolvedID(*node.visualSystemRawID));
    const RenderSceneSettings& settings = context->frame.rendering;

    // Sizes are raised to at least 1 here as they are when the texture is made; otherwise a width
    // of 0 would never match its 1-pixel texture and would rebuild every frame.
    const bool keep = builtInSystemID_ == world && builtInSettings_ && *builtInSettings_ == settings &&
                      builtInBackend_ && builtInBackend_->quality() == context->quality && builtInTexture_ &&
                      int(builtInTexture_->width()) == std::max(1, context->width) &&
                      int(builtInTexture_->height()) == std::max(1, context->height);
    if (!keep) {
        const double now = services_.clock.now();
        // The wait holds for this world even if its size, tier or settings change meanwhile; a
        // different world is tried at once.
        if (failedBuiltInID_ == world && now < builtInRetryAfter_) return builtInTexture_;
        // Leaves the old backend, texture and their keys alone, so the last picture stays up. A
        // failure at 10.0 blocks new builds until 12.0.
        auto fail = [&](const std::string& message) {
            failedBuiltInID_ = world;
            builtInRetryAfter_ = now + retryDelay;
            builtInIssue_ = message;
            return builtInTexture_;
        };
        const int width = std::max(1, context->width), height = std::max(1, context->height);
        TexturePtr texture;
        try {
            // Texture and world are both built into locals, so a failure in either leaves the old
            // pair intact.
            texture = device_.makeTexture(gpu::TextureDescriptor::texture2D(
                gpu::PixelFormat::rgba16Float, uint32_t(width), uint32_t(height),
                gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget, "Craft built-in visual"));
        } catch (const std::exception&) {
            texture.reset();
        }
        if (!texture)
            return fail(GeneratedVisualBackendError::resourceAllocation("Craft built-in visual texture").what());

        std::unique_ptr<GeneratedVisualBackend> backend;
        try {
            if (!services_.worldMaker)
                throw GeneratedVisualBackendError::missingShader(world.rawValue());
            // A missing or unrecognised grid setting leaves this default in place.
            FluidFieldDetail fluid = FluidFieldDetail::detailed;
            if (settings.fluidGrid)
                if (auto detail = json::enumFromRawValue<FluidFieldDetail>(*settings.fluidGrid)) fluid = *detail;
            // Built with the renderer's tier: a world built at the settings'
            // tier would fail the reuse test every frame where the two differ.
            backend = services_.worldMaker(
                CraftBuiltInWorldRequest{device_, world, context->quality, settings, fluid, width, height});
            if (!backend) throw GeneratedVisualBackendError::missingShader(world.rawValue());
            ++builtInBuilds_;
            backend->reset(fnv1a64(fnv1a64(builtInSeedStart, world.rawValue()), node.id.toString()));
            // A rebuild of the same world, say for a new size, carries its motion over. This has
            // to follow the reset, which sets the starting state, and precede the move below,
            // which destroys the old backend.
            if (builtInSystemID_ == world && builtInBackend_)
                if (auto snapshot = builtInBackend_->motionSnapshot()) backend->restore(*snapshot);
        } catch (...) {
            return fail(messageOf(std::current_exception()));
        }
        // The reuse test reads these together, so they change only once the whole build has
        // succeeded.
        builtInBackend_ = std::move(backend);
        builtInTexture_ = std::move(texture);
        builtInSystemID_ = world;
        builtInSettings_ = settings;
        builtInIssue_.reset();
        failedBuiltInID_.reset();
    }

    try {
        if (context->alreadyStepped)
            builtInBackend_->encode(context->frame, builtInTexture_, *context->commandBuffer, context->elapsedTime,
                                    context->deltaTime);
        else
            builtInBackend_->encodeFixedStepFrame(context->frame, builtInTexture_, *context->commandBuffer,
                                                  context->elapsedTime, context->deltaTime);
        builtInIssue_.reset();
    } catch (...) {
        // Unlike a failed build, a failed encode sets no wait: the world is kept and encoded again
        // next frame.
        builtInIssue_ = messageOf(std::current_exception());
    }
    return builtInTexture_;
}

} // namespace velorama
