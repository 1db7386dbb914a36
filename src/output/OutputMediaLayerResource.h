#pragma once

// One media layer of the output: its nodes in the overlay scene (a node that
// carries the placement, and under it the content sprite that carries the
// picture, the anchor and the content size), its playback clock and its
// picture or GIF state.
//
// Pictures and GIF frames are decoded on the media worker and handed back to
// the main thread before they become textures; until the first arrives the
// sprite stays bare. A GIF has at most one frame decode in flight, shows the
// previous frame while it runs (or after it fails), and keeps the last three
// frames (16 MiB at most) as textures. Decodes hold the resource weakly and
// are cancelled by tearDown.
//
// A video plays muted through its own player: decoding runs on the player's
// worker, frames are uploaded on the main thread into the video sprite under
// the content sprite. It is prepared once; a video that cannot be played
// stays paused and not ready until the resource is made again. Once ready it
// plays at the layer's rate (at most 4, never backwards) unless the session
// or its playback record pauses it; a new restart sequence plays the clip
// again from its start.
//
// A text is drawn as two labels under the content sprite: the glow behind
// (z −1) and the text. They are drawn again, on the media worker, only when
// the text content changes; the previous pictures stay until the new ones
// arrive.
//
// Main thread, except the decoding.

#include "model/catalog/VisualLayer.h"
#include "rendering/RgbaPicture.h"
#include "model/performance/MediaPlaybackControlState.h"
#include "output/MediaLayerPlaybackClock.h"
#include "output/OutputLayerCropUniforms.h"
#include "output/OutputLayerRasterKey.h"
#include "platform/Uuid.h"
#include "visuals/scene2d/SceneNode.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

class MainExecutor;
class OutputGIFDecoder;
class SerialQueue;
class TextRasterizer;
class VideoPlayer;
struct MediaPicture;
struct TextRaster;

namespace gpu {
class Device;
class Texture;
}

struct OutputMediaServices {
    gpu::Device& device;
    MainExecutor& executor;
    std::shared_ptr<SerialQueue> worker;   // the media worker
    std::shared_ptr<TextRasterizer> textRasterizer;
};

class OutputMediaLayerResource : public std::enable_shared_from_this<OutputMediaLayerResource> {
public:
    static constexpr const char* nodeNamePrefix = "local.velorama.layer.";
    static constexpr size_t gifTextureCacheCount = 3;
    static constexpr size_t gifTextureCacheBytes = 16777216;

    // Builds the nodes and the clock at `hostTime`, starts loading the file
    // (no file: the layer keeps its place and shows nothing) and applies the layer.
    static std::shared_ptr<OutputMediaLayerResource> make(const OutputMediaServices& services, const VisualLayer& layer,
                                                          const std::optional<std::filesystem::path>& file,
                                                          const MediaPlaybackControlState* control, double hostTime,
                                                          ContentSize canvas);
    ~OutputMediaLayerResource();
    OutputMediaLayerResource(const OutputMediaLayerResource&) = delete;
    OutputMediaLayerResource& operator=(const OutputMediaLayerResource&) = delete;

    // This frame's layer (already modulated): clock, GIF frame, placement,
    // content size and crop uniforms.
    void apply(const VisualLayer& layer, const MediaPlaybackControlState* control, double hostTime);
    // Cancels the decodes in flight; their results are dropped.
    void tearDown();
    // While paused no media time passes; both edges stamp the clock.
    void setSessionPaused(bool paused, double hostTime);
    // What the content node and everything under it show now (a video's
    // frame included, as its texture is written in place).
    void writeRasterKey(OutputLayerRasterKey& key) const;

    const std::shared_ptr<SceneNode>& node() const { return node_; }
    const std::shared_ptr<SpriteNode>& contentNode() const { return contentNode_; }
    const Uuid& layerID() const { return layerID_; }
    VisualBlendMode blendMode() const { return blendMode_; }
    int64_t zIndex() const { return zIndex_; }
    const std::string& sourceIdentity() const { return sourceIdentity_; }
    ContentSize canvasSize() const { return canvasSize_; }
    ContentSize naturalSize() const { return naturalSize_; }
    const OutputLayerCropUniforms& cropUniforms() const { return cropUniforms_; }
    const MediaLayerPlaybackClock& playbackClock() const { return playbackClock_; }
    bool isSessionPaused() const { return isSessionPaused_; }
    int gifFrameIndex() const { return gifFrameIndex_; }
    double gifDuration() const { return gifDuration_; }
    const std::vector<double>& gifFrameDurations() const { return gifFrameDurations_; }
    const std::shared_ptr<OutputGIFDecoder>& gifDecoder() const { return gifDecoder_; }
    bool isDecodingGIFFrame() const { return gifDecodeInFlight_; }
    size_t cachedGIFFrameCount() const { return gifTextureCache_.size(); }

    const std::shared_ptr<SpriteNode>& textLabel() const { return textLabel_; }
    const std::shared_ptr<SpriteNode>& textGlowLabel() const { return textGlowLabel_; }
    const std::optional<TextLayerContent>& lastTextContent() const { return lastTextContent_; }
    // Text pictures asked of the rasteriser so far, and whether one is on its way.
    uint64_t textRasterRequests() const { return textRequest_; }
    bool isRasterizingText() const { return textShown_ != textRequest_; }

    const std::shared_ptr<SpriteNode>& videoNode() const { return videoNode_; }
    VideoPlayer* videoPlayer() const { return videoPlayer_.get(); }
    bool videoIsReady() const { return videoIsReady_; }
    // The preparation ended, ready or not.
    bool videoPreparationEnded() const { return videoPreparationEnded_; }
    double videoStartTime() const { return videoStartTime_; }
    uint64_t lastVideoRestartSequence() const { return lastVideoRestartSequence_; }

private:
    struct CachedFrame {
        size_t index;
        std::shared_ptr<gpu::Texture> texture;
        size_t cost;
    };

    OutputMediaLayerResource(const OutputMediaServices& services, const VisualLayer& layer, double hostTime,
                             const MediaPlaybackControlState* control, ContentSize canvas);
    void loadImage(const std::filesystem::path& file);
    void loadAnimatedImage(const std::filesystem::path& file);
    void updateAnimatedImage(const VisualLayer& layer, double mediaTime);
    std::shared_ptr<gpu::Texture> animatedImageTexture(size_t index);
    void decodeAnimatedImageFrame(size_t index);
    void showGIFFrame(size_t index, const MediaPicture& picture);
    std::shared_ptr<gpu::Texture> makeTexture(const MediaPicture& picture) const;
    std::shared_ptr<gpu::Texture> makeTexture(const RgbaPicture& picture) const;
    void loadVideo(const std::filesystem::path& file, const VisualLayer& layer, const MediaPlaybackControlState* control);
    void updateVideo(const VisualLayer& layer, const MediaPlaybackControlState* control, double hostTime);
    void makeTextLabels(const std::optional<TextLayerContent>& text);
    void updateText(const std::optional<TextLayerContent>& text);
    void showText(const TextRaster& text, const std::optional<TextRaster>& glow, std::optional<double> glowAlpha,
                  TextAlignmentValue alignment);

    OutputMediaServices services_;
    std::shared_ptr<SceneNode> node_;
    Uuid layerID_;
    VisualBlendMode blendMode_;
    int64_t zIndex_;
    std::shared_ptr<SpriteNode> contentNode_;
    ContentSize canvasSize_;
    std::string sourceIdentity_;
    std::shared_ptr<OutputGIFDecoder> gifDecoder_;
    bool gifDecodeInFlight_ = false;
    std::vector<double> gifFrameDurations_;
    double gifDuration_ = 0.0;
    int gifFrameIndex_ = -1;
    std::vector<CachedFrame> gifTextureCache_;   // least recently used first
    bool isSessionPaused_ = false;
    MediaLayerPlaybackClock playbackClock_;
    ContentSize naturalSize_{1.0, 1.0};
    OutputLayerCropUniforms cropUniforms_;
    std::shared_ptr<SpriteNode> textLabel_;
    std::shared_ptr<SpriteNode> textGlowLabel_;
    std::optional<TextLayerContent> lastTextContent_;
    uint64_t textRequest_ = 0;   // the newest text picture asked for
    uint64_t textShown_ = 0;     // the one on show
    std::unique_ptr<VideoPlayer> videoPlayer_;
    std::shared_ptr<SpriteNode> videoNode_;
    bool videoIsReady_ = false;
    bool videoPreparationEnded_ = false;
    bool videoPausedAtLoad_ = false;
    double videoLoadRate_ = 1.0;
    double videoStartTime_ = 0.0;
    uint64_t lastVideoRestartSequence_ = 0;
    uint64_t generation_ = 0;   // raised by tearDown: results of older decodes are dropped
};

} // namespace velorama
