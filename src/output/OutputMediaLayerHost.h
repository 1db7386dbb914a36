#pragma once

// The media layers of the output: one OutputMediaLayerResource per visible
// image, GIF, video or text layer of the document (after the solo rule),
// their nodes under one root ("local.velorama.output-media", z 50000) that
// the renderer adds to its overlay scene, and the media worker they decode
// on. Layer positions and sizes are computed in the canvas, the output size.
//
// A layer's file is the media root with its relative path, only when the path
// is a clean relative path and resolves inside the root (no link leads out);
// otherwise the layer keeps its place and shows nothing.
//
// Main thread.

#include "model/catalog/VisualDocument.h"
#include "model/performance/MediaPlaybackControlState.h"
#include "output/OutputMediaLayerResource.h"
#include "platform/Uuid.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velorama {

class MainExecutor;
class SerialQueue;

namespace gpu {
class Device;
}

class OutputMediaLayerHost {
public:
    static constexpr const char* rootName = "local.velorama.output-media";
    static constexpr double rootZPosition = 50000.0;

    using LayerProperties = std::map<Uuid, std::map<std::string, double>>;
    using PlaybackControls = std::map<Uuid, MediaPlaybackControlState>;
    using HiddenFlags = std::vector<std::pair<std::shared_ptr<SceneNode>, bool>>;

    OutputMediaLayerHost(gpu::Device& device, MainExecutor& executor, double canvasWidth, double canvasHeight);
    // Finishes the decode already queued on the worker, whose results are dropped.
    ~OutputMediaLayerHost();
    OutputMediaLayerHost(const OutputMediaLayerHost&) = delete;
    OutputMediaLayerHost& operator=(const OutputMediaLayerHost&) = delete;

    // Brings the resources in line with the document and applies every shown
    // media layer, modulated, for this frame. A layer whose source identity
    // changed gets a new resource.
    void updateLayers(const VisualDocument& document, const std::optional<std::filesystem::path>& mediaRoot,
                      const LayerProperties& properties, const PlaybackControls& controls, double hostTime);

    // The resource's uniforms, or the default ones for an id without resource.
    OutputLayerCropUniforms cropUniforms(const Uuid& layer) const;

    // Raster support: hides every other child of `sceneRoot` and every layer
    // node, returning the flags to give back; shows one layer's node; gives
    // the flags back and shows every layer node.
    HiddenFlags hideSceneForRaster(SceneNode& sceneRoot);
    void isolateLayer(const Uuid& layer);
    void restoreSceneAfterRaster(const HiddenFlags& flags);
    void hideLayerNodes();

    // The performance's pause and resume: no media time passes in between.
    void pause(double hostTime);
    void resume(double hostTime);

    // A new output size: layers are placed in the new canvas; every resource
    // is made again on the next update.
    void resize(double canvasWidth, double canvasHeight);

    const std::shared_ptr<SceneNode>& root() const { return root_; }
    ContentSize canvasSize() const { return canvasSize_; }
    bool isSessionPaused() const { return isSessionPaused_; }
    const std::map<Uuid, std::shared_ptr<OutputMediaLayerResource>>& resources() const { return resources_; }

    // The file a layer's media resolves to under `mediaRoot`, or nothing.
    static std::optional<std::filesystem::path> mediaFile(const VisualLayer& layer,
                                                          const std::optional<std::filesystem::path>& mediaRoot);

private:
    void removeResource(std::map<Uuid, std::shared_ptr<OutputMediaLayerResource>>::iterator entry);

    OutputMediaServices services_;
    std::shared_ptr<SceneNode> root_;
    ContentSize canvasSize_;
    std::map<Uuid, std::shared_ptr<OutputMediaLayerResource>> resources_;
    bool isSessionPaused_ = false;
    std::string identityScratch_;
};

} // namespace velorama
