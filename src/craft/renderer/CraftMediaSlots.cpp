/*
 * Decides what a media slot shows and how musical mappings alter it. craftBuiltInFrameInput and
 * craftClipPlaybackRate find the node's index in the compiled program and run the matching mapping
 * records over a starting value, keeping no state. resolveTexture goes from node to asset to file
 * location to the clip under the playhead, loads the asset when it differs from the cached one,
 * and returns a movie texture or the cached image; a gap on that path gives emptyTexture_.
 * playbackIssue relies on isMovieActive_ as the latest resolveTexture call left it.
 */
#include "craft/renderer/CraftMediaSlots.h"

#include "craft/compiler/CraftMappingRuntime.h"
#include "craft/renderer/CraftMediaTextureProvider.h"
#include "craft/renderer/CraftMovieTextureSource.h"
#include "model/catalog/VisualSystemCatalog.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {

constexpr uint32_t kindPlaybackRate = 1, kindVisualParameter = 2, kindVisualIntensity = 3;

// The position in nodeIDs is the number that mapping records carry in sourceNodeParameter[1], so a
// node absent from the program has nothing to match.
std::optional<uint32_t> nodeIndexOf(const CompiledCraftProgram& program, const Uuid& id)
{
    const auto found = std::find(program.nodeIDs.begin(), program.nodeIDs.end(), id);
    if (found == program.nodeIDs.end()) return std::nullopt;
    return uint32_t(found - program.nodeIDs.begin());
}

uint32_t targetKind(const CraftGPUMapping& m) { return m.sourceNodeParameter[3] & craftMappingFlags::targetKindMask; }

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

} // namespace

std::string craftBuiltInWorld::resolvedID(const std::string& raw)
{
    return raw == retiredID ? std::string(successorID) : raw;
}

std::optional<VisualFrameInput> craftBuiltInFrameInput(const VisualFrameInput& base, const std::optional<Uuid>& nodeID,
                                                       const CraftDocument& document,
                                                       const CompiledCraftProgram& program,
                                                       std::span<const CraftGPUMapping> mappings)
{
    if (!nodeID) return std::nullopt;
    const auto index = nodeIndexOf(program, *nodeID);
    if (!index) return std::nullopt;
    const auto node = std::find_if(document.nodes.begin(), document.nodes.end(), [&](const CraftNode& n) {
        return n.id == *nodeID && n.kind == CraftNodeKind::builtInVisual;
    });
    if (node == document.nodes.end() || !node->visualSystemRawID) return std::nullopt;

    VisualFrameInput input = base;
    input.systemID = VisualSystemID(craftBuiltInWorld::resolvedID(*node->visualSystemRawID));
    input.parameters = node->visualParameters ? *node->visualParameters
                                              : VisualSystemCatalog::defaultParameters(input.systemID);
    const auto given = node->parameters.find("intensity");
    double intensity = given != node->parameters.end() ? given->second : double(base.intensity);
    // finiteOr must run before the clamp, since clamping NaN returns NaN. Infinity becomes 0 here,
    // not 1.25, while a stated 2.0 is cut to 1.25.
    intensity = std::clamp(finiteOr(intensity, 0.0), 0.0, 1.25);
    // The index i ties a mapping to its key, so both lists must keep the same order and the
    // mappings must not be filtered before the call. Mappings on one target chain in list order,
    // each starting from the clamped result of the one before.
    for (size_t i = 0; i < mappings.size() && i < program.mappingTargetKeys.size(); ++i) {
        const CraftGPUMapping& m = mappings[i];
        if (m.sourceNodeParameter[1] != *index) continue;
        if (targetKind(m) == kindVisualIntensity) {
            intensity = std::clamp(finiteOr(craftMapping::applyCraftMapping(float(intensity), m), 0.0), 0.0, 1.25);
        } else if (targetKind(m) == kindVisualParameter) {
            const std::string& key = program.mappingTargetKeys[i];
            const auto current = input.parameters.find(key);
            // A parameter missing from the map starts at 0.5 and is then added to it.
            const double value = current != input.parameters.end() ? current->second : 0.5;
            input.parameters[key] = std::clamp(finiteOr(craftMapping::applyCraftMapping(float(value), m), 0.0), 0.0, 1.0);
        }
    }
    input.intensity = float(intensity);
    return input;
}

std::optional<double> craftClipPlaybackRate(const std::optional<Uuid>& nodeID, const CraftDocument& document,
                                            const CompiledCraftProgram& program,
                                            std::span<const CraftGPUMapping> mappings)
{
    if (!nodeID) return std::nullopt;
    const auto index = nodeIndexOf(program, *nodeID);
    if (!index) return std::nullopt;
    const CraftClip* last = nullptr;
    // The last clip in the list counts, not the latest on the timeline, and the playhead plays no
    // part.
    for (const auto& clip : document.timeline.clips)
        if (clip.nodeID == *nodeID) last = &clip;
    if (!last) return std::nullopt;
    double rate = last->playbackRate;
    for (const auto& m : mappings)
        if (m.sourceNodeParameter[1] == *index && targetKind(m) == kindPlaybackRate)
            rate = craftMapping::applyCraftMapping(float(rate), m);
    // Unlike intensity, the rate is clamped once, after the last mapping, so values in between may
    // leave the range. A final 8 gives 4, 0 gives 0.05 and NaN gives 1.
    return std::clamp(finiteOr(rate, 1.0), 0.05, 4.0);
}

CraftMediaTextureProvider::TexturePtr CraftMediaTextureProvider::resolveTexture(const CraftSlotRequest& request)
{
    // Cleared first so that an early return cannot leave a movie's issue showing for a slot that
    // no longer plays one.
    isMovieActive_ = false;
    if (!request.nodeID || !request.document) return emptyTexture_;
    const CraftDocument& document = *request.document;
    const auto node = std::find_if(document.nodes.begin(), document.nodes.end(), [&](const CraftNode& n) {
        return n.id == *request.nodeID && n.isEnabled &&
               (n.kind == CraftNodeKind::media || n.kind == CraftNodeKind::text || n.kind == CraftNodeKind::builtInVisual);
    });
    if (node == document.nodes.end()) return emptyTexture_;
    if (request.builtIn && request.builtIn->frame.simulationOnly && node->kind != CraftNodeKind::builtInVisual)
        return emptyTexture_;
    if (node->kind == CraftNodeKind::builtInVisual) {
        auto texture = builtInVisualTexture(*node, request.builtIn);
        return texture ? texture : emptyTexture_;
    }
    if (node->kind == CraftNodeKind::text) return textTexture(*node);

    if (!node->mediaAssetID) return emptyTexture_;
    const auto asset = std::find_if(document.media.begin(), document.media.end(),
                                    [&](const CraftMediaAsset& a) { return a.id == *node->mediaAssetID; });
    if (asset == document.media.end() || !request.mediaLocations) return emptyTexture_;
    const auto location = request.mediaLocations->find(asset->id);
    if (location == request.mediaLocations->end()) return emptyTexture_;
    const std::filesystem::path& url = location->second;

    bool hasClips = false;
    const CraftClip* active = nullptr;
    const double p = request.playhead.seconds();
    for (const auto& clip : document.timeline.clips) {
        if (clip.nodeID != node->id || clip.mediaAssetID != asset->id) continue;
        hasClips = true;
        const double start = clip.timelineStart.seconds();
        // Both ends count, and the last match in the list wins. With clips at 0 to 2 s and 2 to 5
        // s, both cover p = 2, and the one listed later is shown.
        if (start <= p && p <= start + clip.timelineDuration.seconds()) active = &clip;
    }
    // A node without clips for this asset shows it at any time, with active left null; once it has
    // clips, the time outside them is empty.
    if (hasClips && !active) return emptyTexture_;

    // This comes after the clip check, so passing through a gap does not drop a loaded asset. The
    // URL is compared too, because an asset may be given another file under the same id.
    if (cachedAssetID_ != asset->id || cachedURL_ != url) loadAsset(asset->id, url, *asset);
    const std::string& type = asset->typeIdentifier;
    const bool hold = request.hold || (active && active->isPaused.value_or(false));
    if (type.rfind("video/", 0) == 0) {
        isMovieActive_ = true;
        if (movieSource_)
            if (auto texture = movieSource_->texture(request.playhead, active, request.isPlaying, request.rateOverride,
                                                     hold, request.restartSequence))
                return texture;
        return cachedTexture_ ? cachedTexture_ : emptyTexture_;
    }
    if (type.rfind("image/", 0) != 0) return emptyTexture_;
    if (asset->frameCount > 1 && cachedImageSource_) {
        const double rate = request.rateOverride.value_or(active ? active->playbackRate : 1.0);
        const int64_t frame = animatedImageFrame(*asset, active, request.playhead, request.isPlaying, hold,
                                                 request.restartSequence, rate);
        // The decode finishes later, through a callback, so until then the calls keep returning
        // the texture of the frame shown before.
        if (frame != cachedImageFrame_) requestImageFrame(frame, url);
    }
    return cachedTexture_ ? cachedTexture_ : emptyTexture_;
}

std::optional<std::string> CraftMediaTextureProvider::playbackIssue() const
{
    if (builtInIssue_) return builtInIssue_;
    if (isMovieActive_ && movieSource_) return movieSource_->playbackIssue();
    return std::nullopt;
}

} // namespace velorama
