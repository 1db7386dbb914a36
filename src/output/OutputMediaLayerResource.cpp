/*
 * Turns one media layer into scene nodes: an outer node with position, rotation, scale and
 * opacity, and a content sprite with the fitted size, which is also the parent of the video or
 * text sprites. Images, GIF frames and text are decoded on the worker and posted to the main
 * executor, where textures are made. Such a result is dropped when the resource is gone or its
 * generation has moved on. apply() is the per-frame step: it advances the playback clock,
 * refreshes the content for the layer's kind, then places the nodes.
 */
#include "output/OutputMediaLayerResource.h"

#include "composition/model/AnimatedPictureReader.h"
#include "composition/model/MediaInspection.h"
#include "composition/model/MediaPicture.h"
#include "output/OutputGIFDecoder.h"
#include "output/TextLayerAttributes.h"
#include "output/VisualLayerOutput.h"
#include "platform/MainExecutor.h"
#include "platform/SerialQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "rendering/media/TextRasterizer.h"
#include "rendering/media/VideoPlayer.h"

#include <algorithm>
#include <cmath>

namespace velorama {

OutputMediaLayerResource::OutputMediaLayerResource(const OutputMediaServices& services, const VisualLayer& layer,
                                                   double hostTime, const MediaPlaybackControlState* control,
                                                   ContentSize canvas)
    : services_(services),
      node_(std::make_shared<SceneNode>()),
      layerID_(layer.id),
      blendMode_(layer.blendMode),
      zIndex_(layer.zIndex),
      contentNode_(std::make_shared<SpriteNode>()),
      canvasSize_(canvas),
      sourceIdentity_(outputSourceIdentity(layer)),
      playbackClock_(hostTime, layer.playbackRate, control)
{
    node_->name = std::string(nodeNamePrefix) + layer.id.toString();
    node_->addChild(contentNode_);
    // The layer counts y from the top and the sprite from the bottom, so an anchorY of 0.25
    // becomes 0.75.
    contentNode_->anchorPoint = {layer.transform.anchorX, 1.0 - layer.transform.anchorY};
}

std::shared_ptr<OutputMediaLayerResource> OutputMediaLayerResource::make(
    const OutputMediaServices& services, const VisualLayer& layer, const std::optional<std::filesystem::path>& file,
    const MediaPlaybackControlState* control, double hostTime, ContentSize canvas)
{
    // The loads below call weak_from_this(), which works only once a shared_ptr owns the object,
    // so they start here and not in the constructor.
    std::shared_ptr<OutputMediaLayerResource> resource(
        new OutputMediaLayerResource(services, layer, hostTime, control, canvas));
    // Without a file an image, GIF or video layer stays empty but is still placed; text needs no
    // file.
    if (file) {
        if (layer.kind == VisualLayerKind::image) resource->loadImage(*file);
        if (layer.kind == VisualLayerKind::animatedImage) resource->loadAnimatedImage(*file);
        if (layer.kind == VisualLayerKind::video) resource->loadVideo(*file, layer, control);
    }
    if (layer.kind == VisualLayerKind::text) resource->makeTextLabels(layer.text);
    resource->apply(layer, control, hostTime);
    return resource;
}

OutputMediaLayerResource::~OutputMediaLayerResource()
{
    // Covers a resource released without tearDown(); after tearDown() the pointer is already null.
    if (videoPlayer_) videoPlayer_->tearDown();
}

std::shared_ptr<gpu::Texture> OutputMediaLayerResource::makeTexture(const RgbaPicture& picture) const
{
    if (picture.width == 0 || picture.height == 0) return nullptr;
    auto texture = services_.device.makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba8Unorm_srgb, picture.width, picture.height, gpu::textureUsageShaderRead,
        "Velorama text layer"));
    if (!texture) return nullptr;
    // RGBA takes four bytes a pixel and the rows are packed, so a picture 100 pixels wide has 400
    // bytes per row.
    services_.device.replaceRegion(*texture, gpu::Region{{0, 0, 0}, {picture.width, picture.height, 1}}, 0,
                                   picture.rgba.data(), size_t(picture.width) * 4);
    return texture;
}

// ---- video

void OutputMediaLayerResource::loadVideo(const std::filesystem::path& file, const VisualLayer& layer,
                                         const MediaPlaybackControlState* control)
{
    const double recordDuration = layer.media ? layer.media->durationSeconds : 0.0;
    videoStartTime_ = normalizedClipRange(layer.startOffsetSeconds, layer.endOffsetSeconds, recordDuration).start;
    // A record without a duration would give an empty clip: the container's own is used instead.
    auto chooser = [start = layer.startOffsetSeconds, end = layer.endOffsetSeconds, recordDuration,
                    loops = layer.loops](const VideoStreamInfo& info) {
        // A recorded duration of 0 with a 12 second container gives 12; a recorded 10 wins over
        // the container's 12.
        const double duration = recordDuration > 0.0 && std::isfinite(recordDuration) ? recordDuration : info.duration;
        const ClipRange clip = normalizedClipRange(start, end, duration);
        // Looping is turned off for a clip of no length, which has nothing to repeat.
        return VideoClip{clip.start, clip.end, loops && clip.end - clip.start > 0.0};
    };
    std::weak_ptr<OutputMediaLayerResource> weak = weak_from_this();
    const uint64_t generation = generation_;
    // Holds only a weak reference, so a pending preparation does not keep the resource alive.
    // After tearDown() the generation differs and the player is gone, and the callback returns at
    // once.
    auto prepared = [weak, generation](std::exception_ptr failure) {
        auto self = weak.lock();
        if (!self || self->generation_ != generation || !self->videoPlayer_) return;
        self->videoPreparationEnded_ = true;
        if (failure) {
            self->videoIsReady_ = false;
            self->videoPlayer_->pause();
            return;
        }
        // The size shown: the frames are turned upright, so the track's size through its display matrix.
        const VideoStreamInfo info = self->videoPlayer_->info();
        // Each side is at least 1, so fitting does not start from an empty size.
        self->naturalSize_ = {double(std::max(info.displayWidth, 1)), double(std::max(info.displayHeight, 1))};
        self->videoIsReady_ = true;
        // Starts with the pause and rate noted at load; the next updateVideo() replaces them with
        // the layer's current values.
        if (!self->videoPausedAtLoad_ && !self->isSessionPaused_)
            self->videoPlayer_->setRate(std::isfinite(self->videoLoadRate_) ? std::clamp(self->videoLoadRate_, 0.0, 4.0)
                                                                            : 0.0);
    };
    // Both are set before prepare(), because its callback reads them.
    videoPausedAtLoad_ = control && control->isPaused;
    videoLoadRate_ = layer.playbackRate;
    videoPlayer_ = std::make_unique<VideoPlayer>(services_.device, services_.executor, file, std::move(chooser));
    videoPlayer_->prepare(std::move(prepared));
    videoNode_ = std::make_shared<SpriteNode>();
    videoNode_->anchorPoint = {0.5, 0.5};
    videoNode_->position = {0.0, 0.0};
    contentNode_->addChild(videoNode_);
    // Notes the present sequence, so that a restart asked for before the load is not carried out
    // again on the first update.
    lastVideoRestartSequence_ = control ? control->restartSequence : 0;
}

void OutputMediaLayerResource::updateVideo(const VisualLayer& layer, const MediaPlaybackControlState* control,
                                           double hostTime)
{
    if (!videoPlayer_) return;
    // A rate that is not finite counts as 0 here and pauses the video, while the clock in apply()
    // takes 1.0 for it.
    const double rate = std::isfinite(layer.playbackRate) ? layer.playbackRate : 0.0;
    const bool recordPaused = control && control->isPaused;
    // Without a control the last sequence stands, so losing the control does not cause a restart.
    const uint64_t sequence = control ? control->restartSequence : lastVideoRestartSequence_;
    if (sequence != lastVideoRestartSequence_) {
        lastVideoRestartSequence_ = sequence;
        videoPlayer_->restart(hostTime);
        if (!recordPaused && !isSessionPaused_) videoPlayer_->setRate(std::clamp(rate, 0.0, 4.0));
    }
    if (videoIsReady_) {
        // Video does not run backwards: a rate of -1 pauses it, and a rate of 6 plays at 4.
        if (isSessionPaused_ || recordPaused || rate <= 0.0) videoPlayer_->pause();
        else videoPlayer_->setRate(std::min(rate, 4.0));
    }
    // Runs while paused too, so the sprite takes whatever texture the player holds at this time.
    videoPlayer_->advance(hostTime);
    videoNode_->texture = videoPlayer_->texture();
}

// ---- text

void OutputMediaLayerResource::makeTextLabels(const std::optional<TextLayerContent>& text)
{
    if (!text) return;
    textGlowLabel_ = std::make_shared<SpriteNode>();
    // Puts the glow behind the text; it stays hidden until showText() has a glow to show.
    textGlowLabel_->zPosition = -1.0;
    textGlowLabel_->hidden = true;
    textLabel_ = std::make_shared<SpriteNode>();
    contentNode_->addChild(textGlowLabel_);
    contentNode_->addChild(textLabel_);
    updateText(text);
}

void OutputMediaLayerResource::updateText(const std::optional<TextLayerContent>& text)
{
    if (!text || !textLabel_ || !services_.textRasterizer) return;
    // The content is noted when it is requested, not when its raster arrives, so unchanged text is
    // not queued again on every frame while the worker is busy.
    if (lastTextContent_ && *lastTextContent_ == *text) return;
    lastTextContent_ = *text;
    // Only the newest request may show its result: if 4 and 5 are both queued, the result of 4 is
    // dropped because textRequest_ is already 5.
    const uint64_t request = ++textRequest_;
    const TextRasterStyle style = textLayerAttributedString(*text, false);
    const std::optional<double> glowAlpha = textLayerGlowAlpha(*text);
    std::optional<TextRasterStyle> glowStyle;
    if (glowAlpha) glowStyle = textLayerAttributedString(*text, true);
    std::weak_ptr<OutputMediaLayerResource> weak = weak_from_this();
    const uint64_t generation = generation_;
    MainExecutor& executor = services_.executor;
    // The job takes copies of the styles and a share of the rasterizer, so it can finish after
    // this resource is gone. The executor is held by reference and has to outlive the worker's
    // jobs.
    services_.worker->async([weak, generation, request, style, glowStyle, glowAlpha, rasterizer = services_.textRasterizer,
                             &executor, alignment = text->alignment] {
        auto raster = std::make_shared<TextRaster>(rasterizer->rasterize(style));
        auto glow = std::make_shared<std::optional<TextRaster>>();
        if (glowStyle) *glow = rasterizer->rasterize(*glowStyle);
        executor.post([weak, generation, request, raster, glow, glowAlpha, alignment] {
            auto self = weak.lock();
            if (!self || self->generation_ != generation || request != self->textRequest_) return;
            self->textShown_ = request;
            self->showText(*raster, *glow, glowAlpha, alignment);
        });
    });
}

namespace {

// Places a label's picture so its text box sits at the origin as the
// alignment says: the box's left edge, centre or right edge horizontally, its
// middle vertically.
void placeLabel(SpriteNode& label, const TextRaster& raster, TextAlignmentValue alignment)
{
    // An empty picture would otherwise divide by zero in the anchor below.
    const double width = std::max(double(raster.picture.width), 1.0);
    const double height = std::max(double(raster.picture.height), 1.0);
    double x = raster.boxX;
    if (alignment == TextAlignmentValue::center) x += raster.boxWidth / 2.0;
    if (alignment == TextAlignmentValue::right) x += raster.boxWidth;
    // The raster measures y from the top and the anchor from the bottom. For a 200 by 100 picture
    // whose box is at (10, 10) and 180 by 60, right alignment gives x = 190 and y = 100 - 40 = 60,
    // so the anchor is (0.95, 0.6).
    const double yFromBottom = height - (raster.boxY + raster.boxHeight / 2.0);
    label.width = double(raster.picture.width);
    label.height = double(raster.picture.height);
    label.anchorPoint = {x / width, yFromBottom / height};
    label.position = {0.0, 0.0};
}

} // namespace

void OutputMediaLayerResource::showText(const TextRaster& text, const std::optional<TextRaster>& glow,
                                        std::optional<double> glowAlpha, TextAlignmentValue alignment)
{
    textLabel_->texture = makeTexture(text.picture);
    placeLabel(*textLabel_, text, alignment);
    if (glow && glowAlpha) {
        textGlowLabel_->texture = makeTexture(glow->picture);
        placeLabel(*textGlowLabel_, *glow, alignment);
        textGlowLabel_->alpha = *glowAlpha;
        textGlowLabel_->hidden = false;
    } else {
        // Text that has lost its glow also lets go of the old glow texture.
        textGlowLabel_->texture.reset();
        textGlowLabel_->hidden = true;
    }
    // The text box counts as the natural size, not the whole picture around it, so what is drawn
    // outside the box does not affect fitting.
    naturalSize_ = {std::max(text.boxWidth, 1.0), std::max(text.boxHeight, 1.0)};
}

std::shared_ptr<gpu::Texture> OutputMediaLayerResource::makeTexture(const MediaPicture& picture) const
{
    // These sizes are signed, so negative ones are turned away before the casts to uint32_t.
    if (picture.width <= 0 || picture.height <= 0) return nullptr;
    auto texture = services_.device.makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba8Unorm_srgb, uint32_t(picture.width), uint32_t(picture.height),
        gpu::textureUsageShaderRead, "Velorama media layer"));
    if (!texture) return nullptr;
    services_.device.replaceRegion(*texture, gpu::Region{{0, 0, 0}, {uint32_t(picture.width), uint32_t(picture.height), 1}},
                                   0, picture.rgba.data(), size_t(picture.width) * 4);
    return texture;
}

void OutputMediaLayerResource::loadImage(const std::filesystem::path& file)
{
    std::weak_ptr<OutputMediaLayerResource> weak = weak_from_this();
    const uint64_t generation = generation_;
    MainExecutor& executor = services_.executor;
    services_.worker->async([weak, generation, file, &executor] {
        auto picture = decodeMediaPicture(file, mediaPictureMaximumSide);
        // A file that cannot be decoded posts nothing, and the layer stays empty.
        if (!picture) return;
        auto shared = std::make_shared<MediaPicture>(std::move(*picture));
        executor.post([weak, generation, shared] {
            auto self = weak.lock();
            if (!self || self->generation_ != generation) return;
            auto texture = self->makeTexture(*shared);
            // The natural size changes only together with the texture; the next apply() fits the
            // sprite to it.
            if (!texture) return;
            self->contentNode_->texture = std::move(texture);
            self->naturalSize_ = {double(shared->width), double(shared->height)};
        });
    });
}

void OutputMediaLayerResource::loadAnimatedImage(const std::filesystem::path& file)
{
    std::weak_ptr<OutputMediaLayerResource> weak = weak_from_this();
    const uint64_t generation = generation_;
    MainExecutor& executor = services_.executor;
    gifDecodeInFlight_ = true;   // the first frame comes with the load
    services_.worker->async([weak, generation, file, &executor] {
        auto reader = AnimatedPictureReader::open(file);
        std::shared_ptr<OutputGIFDecoder> decoder;
        std::vector<double> delays;
        std::shared_ptr<MediaPicture> first;
        if (reader) {
            // The timings are read before the reader moves into the decoder, which from then on is
            // the only way to it.
            delays = animatedImageFrameDelays(reader->timings());
            decoder = std::make_shared<OutputGIFDecoder>(std::move(reader));
            if (auto picture = decoder->image(0, mediaPictureMaximumSide))
                first = std::make_shared<MediaPicture>(std::move(*picture));
        }
        executor.post([weak, generation, decoder, delays = std::move(delays), first]() mutable {
            auto self = weak.lock();
            if (!self || self->generation_ != generation) return;
            // Cleared even when the file could not be opened. Without a decoder
            // updateAnimatedImage() returns early, so no further decode is asked for.
            self->gifDecodeInFlight_ = false;
            if (!decoder) return;
            self->gifDecoder_ = std::move(decoder);
            self->gifFrameDurations_ = std::move(delays);
            self->gifDuration_ = 0.0;
            // The length of one pass, used when the record has no duration of its own.
            for (double delay : self->gifFrameDurations_) self->gifDuration_ += delay;
            if (first) self->showGIFFrame(0, *first);
        });
    });
}

void OutputMediaLayerResource::showGIFFrame(size_t index, const MediaPicture& picture)
{
    auto texture = makeTexture(picture);
    if (!texture) return;
    const size_t cost = picture.byteCount();
    // Least recently used first; never more than three frames or 16 MiB.
    while (!gifTextureCache_.empty() && (gifTextureCache_.size() >= gifTextureCacheCount ||
                                         [&] {
                                             size_t total = cost;
                                             for (const auto& entry : gifTextureCache_) total += entry.cost;
                                             return total > gifTextureCacheBytes;
                                         }()))
        gifTextureCache_.erase(gifTextureCache_.begin());
    // The back of the list is the most recently used end. The loop above also stops on an empty
    // cache, so the new frame is stored whatever its size.
    gifTextureCache_.push_back({index, texture, cost});
    naturalSize_ = {double(picture.width), double(picture.height)};
    contentNode_->texture = std::move(texture);
    gifFrameIndex_ = int(index);
}

std::shared_ptr<gpu::Texture> OutputMediaLayerResource::animatedImageTexture(size_t index)
{
    for (size_t i = 0; i < gifTextureCache_.size(); ++i) {
        if (gifTextureCache_[i].index != index) continue;
        // Copied before the rotation, after which position i holds another entry. A hit on A in A,
        // B, C leaves B, C, A, making B the next to go.
        auto texture = gifTextureCache_[i].texture;
        std::rotate(gifTextureCache_.begin() + long(i), gifTextureCache_.begin() + long(i) + 1, gifTextureCache_.end());
        return texture;
    }
    // One decode runs at a time. The caller keeps the frame it shows and asks again on a later
    // update for the index due then, so a slow decode skips frames instead of queuing them.
    if (!gifDecodeInFlight_ && gifDecoder_) decodeAnimatedImageFrame(index);
    return nullptr;
}

void OutputMediaLayerResource::decodeAnimatedImageFrame(size_t index)
{
    gifDecodeInFlight_ = true;
    std::weak_ptr<OutputMediaLayerResource> weak = weak_from_this();
    const uint64_t generation = generation_;
    MainExecutor& executor = services_.executor;
    // The job shares ownership of the decoder, so the reader lives until the decode ends even if
    // the resource goes first. The caller has checked that there is a decoder.
    services_.worker->async([weak, generation, index, decoder = gifDecoder_, &executor] {
        auto picture = decoder->image(index, mediaPictureMaximumSide);
        auto shared = picture ? std::make_shared<MediaPicture>(std::move(*picture)) : nullptr;
        executor.post([weak, generation, index, shared] {
            auto self = weak.lock();
            if (!self || self->generation_ != generation) return;
            // Cleared on failure too, so that a later update can ask for a frame again.
            self->gifDecodeInFlight_ = false;
            if (shared) self->showGIFFrame(index, *shared);   // a failure leaves the previous frame
        });
    });
}

void OutputMediaLayerResource::updateAnimatedImage(const VisualLayer& layer, double mediaTime)
{
    // Written as a negated comparison so that a NaN duration is turned away along with zero.
    if (!gifDecoder_ || !(gifDuration_ > 0.0)) return;
    const double duration = layer.media && layer.media->durationSeconds > 0.0 ? layer.media->durationSeconds
                                                                               : gifDuration_;
    const ClipRange clip = normalizedClipRange(layer.startOffsetSeconds, layer.endOffsetSeconds, duration);
    // The sign of the rate goes in separately as the reverse flag.
    const double position = clipPlaybackPosition(layer.loops, layer.playbackRate < 0.0, mediaTime, clip);
    const size_t index = animatedImageFrameIndex(gifFrameDurations_, position);
    // The frame already on the sprite needs neither a cache lookup nor a decode.
    if (int(index) == gifFrameIndex_) return;
    if (auto texture = animatedImageTexture(index)) {
        contentNode_->texture = std::move(texture);
        gifFrameIndex_ = int(index);
    }
}

void OutputMediaLayerResource::apply(const VisualLayer& layer, const MediaPlaybackControlState* control,
                                     double hostTime)
{
    blendMode_ = layer.blendMode;
    zIndex_ = layer.zIndex;
    // Negative rates are kept for reverse playback: -6 becomes -4, and a rate that is not finite
    // becomes 1.0.
    const double rate = std::isfinite(layer.playbackRate) ? std::clamp(layer.playbackRate, -4.0, 4.0) : 1.0;
    double mediaTime;
    if (isSessionPaused_) {
        // The host time is still noted during a pause while the elapsed time stands, so the paused
        // stretch is not added once advance() runs again.
        playbackClock_.setLastHostTime(hostTime);
        mediaTime = playbackClock_.elapsed();
    } else {
        mediaTime = playbackClock_.advance(control, hostTime, rate);
    }
    if (layer.kind == VisualLayerKind::text) updateText(layer.text);
    if (layer.kind == VisualLayerKind::video) updateVideo(layer, control, hostTime);
    if (layer.kind == VisualLayerKind::animatedImage) updateAnimatedImage(layer, mediaTime);

    const LayerTransform& t = layer.transform;
    contentNode_->anchorPoint = {t.anchorX, 1.0 - t.anchorY};
    // Flips y from the top to the bottom: a positionY of 0.25 on a canvas 1080 high gives 0.75 ×
    // 1080 = 810.
    node_->position = {t.positionX * canvasSize_.width, (1.0 - t.positionY) * canvasSize_.height};
    node_->zPosition = double(layer.zIndex);
    // The sign turns with the y axis, so 90 degrees becomes about -1.571 radians.
    node_->zRotation = -t.rotationDegrees * M_PI / 180.0;
    node_->alpha = std::clamp(t.opacity, 0.0, 1.0);
    // Worked out on each call, because a decode that finished since the last one may have changed
    // the natural size.
    const ContentSize content = fittedSize(layer.contentMode, naturalSize_, canvasSize_);
    contentNode_->width = content.width;
    contentNode_->height = content.height;
    // The video sprite does not take its parent's size and is given it here; the text labels keep
    // the size of their pictures.
    if (videoNode_) {
        videoNode_->width = content.width;
        videoNode_->height = content.height;
    }
    node_->xScale = t.scaleX;
    node_->yScale = t.scaleY;
    cropUniforms_ = outputCropUniforms(layer, canvasSize_.width, canvasSize_.height);
    // Replaces whatever opacity the uniforms came with; the layer's own opacity is on
    // node_->alpha.
    cropUniforms_.opacity = 1.0f;
}

namespace {

// Walks the node and its children in order, parents first, so the same tree gives the same
// sequence of values.
void writeNodeKey(const SceneNode& node, OutputLayerRasterKey& key)
{
    key.values.insert(key.values.end(), {node.hidden ? 1.0 : 0.0, node.alpha, node.position.x, node.position.y,
                                         node.zPosition, node.zRotation, node.xScale, node.yScale});
    if (const auto* sprite = dynamic_cast<const SpriteNode*>(&node)) {
        // An empty texture is recorded too, so the arrival of the first picture changes the key.
        key.textures.push_back(sprite->texture);
        key.values.insert(key.values.end(), {sprite->width, sprite->height, sprite->anchorPoint.x, sprite->anchorPoint.y});
    }
    for (const auto& child : node.children()) writeNodeKey(*child, key);
}

} // namespace

void OutputMediaLayerResource::writeRasterKey(OutputLayerRasterKey& key) const
{
    key.clear();
    // Starting at the content node leaves out node_, so moving, turning or fading the layer does
    // not change the key.
    writeNodeKey(*contentNode_, key);
    // The media time tells two video frames apart even when the player hands out the same texture
    // object.
    if (videoPlayer_) key.values.push_back(videoPlayer_->shownMediaTime());
}

void OutputMediaLayerResource::tearDown()
{
    // Ends the preparation and the decodes in flight, then stops the player
    // and its worker, then takes the video node away.
    ++generation_;
    // Results still on their way now stop at the generation check, before they would clear this
    // flag, so it is cleared here.
    gifDecodeInFlight_ = false;
    if (videoPlayer_) videoPlayer_->tearDown();
    if (videoNode_) videoNode_->removeFromParent();
    // With the pointers reset, a second tearDown() passes over the video, and updateVideo()
    // returns early.
    videoPlayer_.reset();
    videoNode_.reset();
    videoIsReady_ = false;
}

void OutputMediaLayerResource::setSessionPaused(bool paused, double hostTime)
{
    isSessionPaused_ = paused;
    // Noted on both pause and resume, so the time in between is not counted as media time.
    playbackClock_.setLastHostTime(hostTime);
    if (videoPlayer_) {
        videoPlayer_->stamp(hostTime);
        // Resuming does not start the video here; the next apply() sets its rate, provided it is
        // ready and its own control is not paused.
        if (paused) videoPlayer_->pause();
    }
}

} // namespace velorama
