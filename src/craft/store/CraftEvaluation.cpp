/*
 * Computes the node records for one playhead time. The compiled records are copied first, then
 * macros, keyframe tracks and motion paths write single lanes through LaneWriter, which turns a
 * node id and parameter name into a record position and a lane. Media nodes come last, since the
 * clip pass reads back what the earlier passes left and scales it. The order of the passes is
 * therefore part of the result, and each call starts again from the program's base values.
 */
#include "craft/store/CraftEvaluation.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace velorama {

namespace {

// The number of lanes `write` may address in a record; a parameter with a higher index is dropped.
constexpr size_t laneCount = 12;

// Keyframe values are finite but unbounded; a double beyond float's range
// would be undefined to convert, so it saturates to the largest float.
float toLane(double value)
{
    constexpr double largest = std::numeric_limits<float>::max();
    if (value > largest) return std::numeric_limits<float>::max();
    if (value < -largest) return -std::numeric_limits<float>::max();
    return float(value);
}

// The program's records being written, with the kind of the document node
// behind each position (none where the document lacks the node), found once
// per call so each write is a short scan of at most the program's nodes.
class LaneWriter {
public:
    // Keeps references to the ids, records and kinds, so these must outlive the writer, and the
    // records must be filled before the first write. The kinds come out parallel to `ids_`, one
    // entry per id, so a position found in one list is valid in the other.
    LaneWriter(const CompiledCraftProgram& program, const CraftDocument& document, std::vector<CraftGPUNode>& records,
               std::vector<std::optional<CraftNodeKind>>& kinds)
        : ids_(program.nodeIDs), records_(records), kinds_(kinds)
    {
        kinds_.clear();
        for (const Uuid& id : ids_) {
            const auto node = std::find_if(document.nodes.begin(), document.nodes.end(),
                                           [&](const CraftNode& n) { return n.id == id; });
            kinds_.push_back(node == document.nodes.end() ? std::nullopt : std::optional(node->kind));
        }
    }

    // The record position of a node id: its first entry in nodeIDs, and only
    // when a record stands there.
    std::optional<size_t> position(const Uuid& id) const
    {
        const auto it = std::find(ids_.begin(), ids_.end(), id);
        if (it == ids_.end()) return std::nullopt;
        const auto index = size_t(it - ids_.begin());
        // nodeIDs may be longer than the record list, and an id past its end counts as absent.
        if (index >= records_.size()) return std::nullopt;
        return index;
    }

    void write(const Uuid& id, std::string_view parameter, double value)
    {
        const auto index = position(id);
        if (!index || !kinds_[*index]) return;
        // The lane depends on the node's kind, as the same parameter name can stand at another
        // index, or at none, in another kind.
        const auto lane = craftNodeKind::parameterIndex(*kinds_[*index], parameter);
        if (!lane || *lane >= laneCount) return;
        records_[*index].lane(*lane) = toLane(value);
    }

private:
    const std::vector<Uuid>& ids_;
    std::vector<CraftGPUNode>& records_;
    std::vector<std::optional<CraftNodeKind>>& kinds_;
};

// Copies the active clip's look into its node's record. The blend mode, crop and corners come from
// the clip alone; the metadata needs the clip's asset.
void applyClip(CraftGPUNode& record, const CraftClip& clip, const CraftDocument& document)
{
    record.header[2] = uint32_t(clip.blendMode);
    record.clipCrop = {float(clip.crop.x), float(clip.crop.y), float(clip.crop.width), float(clip.crop.height)};
    const CraftCornerPin& pin = clip.cornerPin;
    record.clipCornerA = {float(pin.topLeft.x), float(pin.topLeft.y), float(pin.topRight.x), float(pin.topRight.y)};
    record.clipCornerB = {float(pin.bottomLeft.x), float(pin.bottomLeft.y), float(pin.bottomRight.x),
                          float(pin.bottomRight.y)};

    const auto asset = std::find_if(document.media.begin(), document.media.end(),
                                    [&](const CraftMediaAsset& a) { return a.id == clip.mediaAssetID; });
    // Without the asset the metadata keeps its compiled values, though the clip's blend mode, crop
    // and corners are already in place.
    if (asset == document.media.end()) return;
    // Sizes below 1 count as 1, which keeps both divisions away from zero.
    const double canvasAspect =
        double(std::max<int64_t>(document.canvas.width, 1)) / double(std::max<int64_t>(document.canvas.height, 1));
    const double mediaAspect =
        double(std::max<int64_t>(asset->pixelWidth, 1)) / double(std::max<int64_t>(asset->pixelHeight, 1));
    // The ratio of the two aspects: media of 1080 by 1920 on a canvas of 1920 by 1080 gives 0.5625
    // / 1.778, about 0.316. A result of 1 means the shapes match.
    record.mediaMetadata[1] = float(mediaAspect / std::max(canvasAspect, 0.0001));
    record.mediaMetadata[2] = float(int(clip.presentation.value_or(CraftMediaPresentation::fit)));
    const int orientation = int(asset->orientation.value_or(CraftMediaOrientation::identity));
    // Orientation and mirroring share one float: an orientation value of 1 writes 1, or 5 when
    // mirrored.
    record.mediaMetadata[3] = float(orientation + (asset->isMirrored.value_or(false) ? 4 : 0));
}

} // namespace

std::vector<CraftGPUNode> evaluateCraftNodes(const CompiledCraftProgram& program, const CraftDocument& document,
                                             const CraftTime& time)
{
    CraftNodeEvaluation evaluation;
    evaluateCraftNodes(program, document, time, evaluation);
    // A member of a local is not moved implicitly on return, so without std::move the whole vector
    // would be copied.
    return std::move(evaluation.records);
}

void evaluateCraftNodes(const CompiledCraftProgram& program, const CraftDocument& document, const CraftTime& time,
                        CraftNodeEvaluation& into)
{
    std::vector<CraftGPUNode>& records = into.records;
    // Overwrites whatever the previous frame left while reusing the vector's storage.
    records.assign(program.nodes.begin(), program.nodes.end());
    if (program.nodeIDs.empty()) return;
    LaneWriter lanes(program, document, records, into.kinds);

    for (const CraftMacro& macro : document.macros) {
        for (const CraftMacroBinding& binding : macro.bindings)
            lanes.write(binding.nodeID, binding.parameter, binding.response(macro.value));
    }

    for (const CraftAnimationTrack& track : document.animations) {
        if (!track.isEnabled) continue;
        // A track with no value at this time leaves the lane as the macros or the program set it.
        if (const auto value = track.value(time, document.timeline.duration))
            lanes.write(track.nodeID, track.parameter, *value);
    }

    for (const CraftMotionPath& path : document.motionPaths) {
        const auto point = path.position(time);
        if (!point) continue;
        lanes.write(path.nodeID, "x", point->x);
        lanes.write(path.nodeID, "y", point->y);
        if (path.orientToPath) lanes.write(path.nodeID, "rotation", *path.orientation(time));
    }

    const double t = time.seconds();
    const auto& clips = document.timeline.clips;
    for (const CraftNode& node : document.nodes) {
        if (node.kind != CraftNodeKind::media) continue;
        const auto index = lanes.position(node.id);
        if (!index) continue;
        bool hasClips = false;
        const CraftClip* active = nullptr;
        // Searches from the back, so the later of two overlapping clips wins. With clips over 0 to
        // 2 s and 2 to 4 s in list order, both contain t = 2 and the second is shown.
        for (auto clip = clips.rbegin(); clip != clips.rend(); ++clip) {
            if (clip->nodeID != node.id) continue;
            hasClips = true;
            const double local = t - clip->timelineStart.seconds();
            if (local >= 0 && local <= clip->timelineDuration.seconds()) {
                active = &*clip;
                break;
            }
        }
        // A media node that no clip names keeps its record as it is; only a node with clips can be
        // hidden between them.
        if (!hasClips) continue;
        if (!active) {
            lanes.write(node.id, "opacity", 0);
            continue;
        }
        // Reads lane 0 after the earlier passes, so animation and clip opacity multiply: 0.8 in
        // the lane and 0.5 on the clip write 0.4.
        lanes.write(node.id, "opacity", active->opacity * double(records[*index].lane(0)));
        applyClip(records[*index], *active, document);
    }
}

} // namespace velorama
