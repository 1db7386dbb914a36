#pragma once

// One Craft media slot's picture source. Whatever node occupies the slot
// becomes a texture for the current frame: a text node a caption, an image
// asset a still, an animated image (GIF, animated PNG) the frame its clip's
// clock points at, a movie asset the movie's frame at the playhead, a
// built-in-visual node an embedded world drawn into a texture of its own.
//
// Nothing is decoded, rasterised or waited for on the main thread: captions,
// image frames (frame 0 too) and their uploads are jobs of the media worker,
// and the main thread swaps a finished texture in when its result arrives.
// Until then the slot keeps the texture it had (or the empty one). A result
// is dropped when the provider is gone, its request was cancelled or
// superseded, or the slot loaded another asset meanwhile.
//
// Textures keep their stored pixel layout (row 0 on top, sRGB RGBA8);
// orientation, mirroring, crop, corner pin and presentation travel in the
// evaluated node records to the shaders. A provider never fails loudly:
// only movies and built-in worlds report an issue text.
//
// Main thread.

#include "craft/model/CraftClip.h"
#include "craft/model/CraftDocument.h"
#include "craft/model/CraftMediaAsset.h"
#include "craft/model/CraftNode.h"
#include "craft/model/CraftTime.h"
#include "craft/renderer/CraftBuiltInRenderContext.h"
#include "model/catalog/VisualSystemID.h"
#include "model/performance/RenderSceneSettings.h"
#include "platform/Clock.h"
#include "platform/Uuid.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

class CraftImageFrameReader;
class CraftMediaWorker;
class CraftMovieTextureSource;
class GeneratedVisualBackend;

namespace gpu {
class Device;
class Texture;
}

struct CraftMediaServices {
    std::shared_ptr<CraftMediaWorker> worker;
    const Clock& clock;                 // host time
    CraftBuiltInWorldMaker worldMaker;  // none: built-in worlds stay empty
};

// Every input of one slot resolution.
struct CraftSlotRequest {
    std::optional<Uuid> nodeID;
    const CraftDocument* document = nullptr;
    const std::map<Uuid, std::filesystem::path>* mediaLocations = nullptr;
    CraftTime playhead;
    bool isPlaying = true;
    std::optional<double> rateOverride;
    bool hold = false;
    uint64_t restartSequence = 0;
    const CraftBuiltInRenderContext* builtIn = nullptr;
};

class CraftMediaTextureProvider {
public:
    using TexturePtr = std::shared_ptr<gpu::Texture>;

    CraftMediaTextureProvider(gpu::Device& device, TexturePtr emptyTexture, CraftMediaServices services);
    ~CraftMediaTextureProvider();
    CraftMediaTextureProvider(const CraftMediaTextureProvider&) = delete;
    CraftMediaTextureProvider& operator=(const CraftMediaTextureProvider&) = delete;

    // The slot's texture this frame (never null: the empty texture when there
    // is nothing to show); sets isMovieActive.
    TexturePtr resolveTexture(const CraftSlotRequest& request);
    // The built-in world's issue, else the active movie's, else nothing.
    std::optional<std::string> playbackIssue() const;

    // The node's caption: the held one while the key matches, else (once per
    // key) a caption job, showing the held texture until it arrives.
    TexturePtr textTexture(const CraftNode& node);
    // Forgets the previous asset and starts loading this one: a movie source
    // for a `video/` type, the image's delays and frame 0 for an `image/` one.
    void loadAsset(const Uuid& assetID, const std::filesystem::path& url, const CraftMediaAsset& asset);
    // The animated-image clock of a clip, in source seconds.
    double animatedImageTime(const CraftClip& clip, const CraftTime& playhead, bool isPlaying, bool hold,
                             uint64_t restartSequence, double rate);
    // The frame of an animated image to show (n = the asset's frame count ≥ 2).
    int64_t animatedImageFrame(const CraftMediaAsset& asset, const CraftClip* clip, const CraftTime& playhead,
                               bool isPlaying, bool hold, uint64_t restartSequence, double rate);
    // Decodes and uploads one frame on the worker unless that frame is pending.
    void requestImageFrame(int64_t index, const std::filesystem::path& url);
    // The embedded world's texture for this frame (Part of the slot resolution).
    TexturePtr builtInVisualTexture(const CraftNode& node, const CraftBuiltInRenderContext* context);

    // Read by the resolution, the owners and tests.
    const TexturePtr& emptyTexture() const { return emptyTexture_; }
    const std::optional<Uuid>& cachedAssetID() const { return cachedAssetID_; }
    const std::optional<std::filesystem::path>& cachedURL() const { return cachedURL_; }
    const TexturePtr& cachedTexture() const { return cachedTexture_; }
    bool hasImageSource() const { return cachedImageSource_ != nullptr; }
    int64_t cachedImageFrame() const { return cachedImageFrame_; }
    const std::vector<double>& cachedImageFrameDurations() const { return cachedImageFrameDurations_; }
    CraftMovieTextureSource* movieSource() const { return movieSource_.get(); }
    const std::optional<std::string>& cachedTextKey() const { return cachedTextKey_; }
    std::optional<int64_t> pendingImageFrame() const { return pendingImageFrame_; }
    uint64_t assetGeneration() const { return assetGeneration_; }
    bool isMovieActive() const { return isMovieActive_; }
    GeneratedVisualBackend* builtInBackend() const { return builtInBackend_.get(); }
    const TexturePtr& builtInTexture() const { return builtInTexture_; }
    const std::optional<std::string>& builtInIssue() const { return builtInIssue_; }
    // Worlds built so far, for tests.
    uint64_t builtInBuildCount() const { return builtInBuilds_; }
    // Image frame jobs started so far, for tests.
    uint64_t imageDecodeRequests() const { return imageDecodeRequests_; }

private:
    using CancelToken = std::shared_ptr<std::atomic<bool>>;

    gpu::Device& device_;
    TexturePtr emptyTexture_;
    CraftMediaServices services_;
    std::optional<Uuid> cachedAssetID_;
    std::optional<std::filesystem::path> cachedURL_;
    TexturePtr cachedTexture_;
    std::shared_ptr<CraftImageFrameReader> cachedImageSource_;
    int64_t cachedImageFrame_ = -1;
    std::vector<double> cachedImageFrameDurations_;
    std::unique_ptr<CraftMovieTextureSource> movieSource_;
    std::optional<std::string> cachedTextKey_;
    std::string textKey_;   // this frame's caption key, its storage kept between frames
    std::optional<int64_t> pendingImageFrame_;
    CancelToken imageDecodeTask_;
    uint64_t assetGeneration_ = 0;
    bool isMovieActive_ = false;
    std::unique_ptr<GeneratedVisualBackend> builtInBackend_;
    TexturePtr builtInTexture_;
    std::optional<VisualSystemID> builtInSystemID_;
    std::optional<RenderSceneSettings> builtInSettings_;
    std::optional<std::string> builtInIssue_;
    std::optional<VisualSystemID> failedBuiltInID_;
    double builtInRetryAfter_ = 0;
    std::optional<Uuid> timingClipID_;
    double timingSourceSeconds_ = 0;
    double timingPlayheadSeconds_ = 0;
    double timingHostTime_ = 0;
    uint64_t timingRestartSequence_ = 0;

    // The caption whose job is in flight; its result is kept only while it is still wanted.
    std::optional<std::string> pendingTextKey_;
    // The image whose opening job is in flight (its frame 0 and delays).
    bool imageOpening_ = false;
    uint64_t builtInBuilds_ = 0;
    uint64_t imageDecodeRequests_ = 0;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

} // namespace velorama
