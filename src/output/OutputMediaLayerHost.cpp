/*
 * Brings the live media resources in line with the document on each update: it drops those whose
 * layer is gone or no longer shown, then applies the rest, replacing one whose source identity
 * changed. The resources share a decoding worker and a text rasterizer, and their nodes hang under
 * one root. For rasters, the scene is hidden first, single layers are then isolated in turn, and
 * the saved flags are restored at the end.
 */
#include "output/OutputMediaLayerHost.h"

#include "composition/model/VisualEnvelopeValidation.h"
#include "output/VisualLayerOutput.h"
#include "platform/Paths.h"
#include "platform/SerialQueue.h"
#include "rendering/media/TextRasterizer.h"

#include <algorithm>

namespace velorama {

namespace {

// Solo narrows the choice but does not override isVisible. The caller looks for solo among all
// layers, so a soloed generated layer hides the media layers that are not soloed.
bool isShownMediaLayer(const VisualLayer& layer, bool anySolo)
{
    return (!anySolo || layer.isSolo) && layer.isVisible && layer.kind != VisualLayerKind::generated;
}

} // namespace

OutputMediaLayerHost::OutputMediaLayerHost(gpu::Device& device, MainExecutor& executor, double canvasWidth,
                                           double canvasHeight)
    : services_{device, executor, std::make_shared<SerialQueue>("Velorama media decoding"),
                std::make_shared<TextRasterizer>()},
      root_(std::make_shared<SceneNode>()),
      canvasSize_{canvasWidth, canvasHeight}
{
    root_->name = rootName;
    root_->zPosition = rootZPosition;
    identityScratch_.reserve(160);
}

OutputMediaLayerHost::~OutputMediaLayerHost()
{
    // tearDown() advances each resource's generation, so decode results that arrive later are
    // dropped.
    for (auto& [id, resource] : resources_) resource->tearDown();
}

std::optional<std::filesystem::path> OutputMediaLayerHost::mediaFile(
    const VisualLayer& layer, const std::optional<std::filesystem::path>& mediaRoot)
{
    if (!mediaRoot || mediaRoot->empty() || !layer.media) return std::nullopt;
    try {
        // Validation throws on a path it rejects; that becomes "no file", and the layer still gets
        // a resource, only without content.
        validateMediaRelativePath(layer.media->relativePath);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return paths::containedPath(*mediaRoot, layer.media->relativePath);
}

void OutputMediaLayerHost::removeResource(std::map<Uuid, std::shared_ptr<OutputMediaLayerResource>>::iterator entry)
{
    entry->second->tearDown();
    entry->second->node()->removeFromParent();
    resources_.erase(entry);
}

void OutputMediaLayerHost::updateLayers(const VisualDocument& document,
                                        const std::optional<std::filesystem::path>& mediaRoot,
                                        const LayerProperties& properties, const PlaybackControls& controls,
                                        double hostTime)
{
    const auto& layers = document.layers;
    const bool anySolo = std::any_of(layers.begin(), layers.end(), [](const VisualLayer& l) { return l.isSolo; });

    for (auto entry = resources_.begin(); entry != resources_.end();) {
        const Uuid& id = entry->first;
        const bool shown = std::any_of(layers.begin(), layers.end(), [&](const VisualLayer& l) {
            return l.id == id && isShownMediaLayer(l, anySolo);
        });
        if (shown) {
            ++entry;
        } else {
            // Erasing from a std::map invalidates only the erased entry's iterator, so the loop
            // steps past the entry before it is removed.
            auto stale = entry++;
            removeResource(stale);
        }
    }

    for (const VisualLayer& stored : layers) {
        if (!isShownMediaLayer(stored, anySolo)) continue;
        // Without modulation for this layer the stored record is used as it is (no copy).
        std::optional<VisualLayer> modulatedCopy;
        if (auto found = properties.find(stored.id); found != properties.end())
            modulatedCopy = stored.applyingLayerProperties(&found->second);
        const VisualLayer& layer = modulatedCopy ? *modulatedCopy : stored;
        const auto controlEntry = controls.find(layer.id);
        const MediaPlaybackControlState* control = controlEntry != controls.end() ? &controlEntry->second : nullptr;

        auto existing = resources_.find(layer.id);
        if (existing != resources_.end()) {
            writeOutputSourceIdentity(layer, identityScratch_);
            // A match keeps the resource along with its decoded content and playback clock.
            // Otherwise it is removed here and made afresh below.
            if (existing->second->sourceIdentity() == identityScratch_) {
                existing->second->apply(layer, control, hostTime);
                continue;
            }
            removeResource(existing);
        }
        auto resource = OutputMediaLayerResource::make(services_, layer, mediaFile(layer, mediaRoot), control,
                                                       hostTime, canvasSize_);
        // make() is not given the session's pause state, so it is passed on before the apply()
        // below; a layer added during a pause then stays still.
        resource->setSessionPaused(isSessionPaused_, hostTime);
        root_->addChild(resource->node());
        resources_.emplace(layer.id, resource);
        resource->apply(layer, control, hostTime);
    }
}

OutputLayerCropUniforms OutputMediaLayerHost::cropUniforms(const Uuid& layer) const
{
    const auto found = resources_.find(layer);
    return found != resources_.end() ? found->second->cropUniforms() : OutputLayerCropUniforms{};
}

OutputMediaLayerHost::HiddenFlags OutputMediaLayerHost::hideSceneForRaster(SceneNode& sceneRoot)
{
    HiddenFlags flags;
    for (const auto& child : sceneRoot.children()) {
        // The media root stays visible, since a layer's node could not show under a hidden parent;
        // its layer nodes are hidden one by one instead.
        if (child == root_) continue;
        flags.emplace_back(child, child->hidden);
        child->hidden = true;
    }
    hideLayerNodes();
    return flags;
}

void OutputMediaLayerHost::isolateLayer(const Uuid& layer)
{
    for (auto& [id, resource] : resources_) resource->node()->hidden = id != layer;
}

void OutputMediaLayerHost::restoreSceneAfterRaster(const HiddenFlags& flags)
{
    // Nodes that were hidden before the raster pass stay hidden, whereas the layer nodes are all
    // shown again.
    for (const auto& [node, hidden] : flags) node->hidden = hidden;
    for (auto& [id, resource] : resources_) resource->node()->hidden = false;
}

void OutputMediaLayerHost::hideLayerNodes()
{
    for (auto& [id, resource] : resources_) resource->node()->hidden = true;
}

void OutputMediaLayerHost::pause(double hostTime)
{
    // Remembered here as well, for resources that are made while the pause lasts.
    isSessionPaused_ = true;
    for (auto& [id, resource] : resources_) resource->setSessionPaused(true, hostTime);
}

void OutputMediaLayerHost::resume(double hostTime)
{
    isSessionPaused_ = false;
    for (auto& [id, resource] : resources_) resource->setSessionPaused(false, hostTime);
}

void OutputMediaLayerHost::resize(double canvasWidth, double canvasHeight)
{
    // An unchanged size must return early, because going on discards every resource and its
    // playback position.
    if (canvasSize_ == ContentSize{canvasWidth, canvasHeight}) return;
    canvasSize_ = {canvasWidth, canvasHeight};
    while (!resources_.empty()) removeResource(resources_.begin());
}

} // namespace velorama
