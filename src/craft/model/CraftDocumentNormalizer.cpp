// The one gate every Craft document passes before anything relies on it.
// Steps run in order and later ones see earlier results: the kept nodes, the
// kept media, the tracks and the timeline's duration. Look-ups go through
// hash tables built once, so a document with many mappings, clips or
// keyframes costs time in proportion to its size.

#include "craft/model/CraftDocument.h"

#include "craft/model/CraftClamp.h"
#include "platform/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace velorama {

namespace {

constexpr size_t nameLimit = 256;
constexpr size_t nodeLimit = 64;
constexpr size_t connectionLimit = 128;
constexpr size_t mediaLimit = 64;
constexpr size_t trackLimit = 32;
constexpr size_t trackNameLimit = 64;
constexpr size_t animationTrackLimit = 128;
constexpr size_t keyframeBudget = 4096;
constexpr size_t pathPointLimit = 64;
constexpr size_t macroLimit = 16;
constexpr double stateLevelLimit = 1.5;
constexpr CraftTime zero{0, CraftTime::standardTimescale};
constexpr CraftTime oneFrame{1000, CraftTime::standardTimescale};

template <class T> void keepFirst(std::vector<T>& list, size_t count)
{
    if (list.size() > count) list.resize(count);
}

// Cutting to a length can leave white space at the new end, which a second
// pass would trim: trimming again keeps the result stable.
std::string trimmedAndCut(std::string_view text, size_t limit)
{
    return trimmedWhitespace(firstGraphemes(trimmedWhitespace(text), limit));
}

double finiteOr(double value, double replacement, double lower, double upper)
{
    return std::isfinite(value) ? std::clamp(value, lower, upper) : replacement;
}

bool hasParameter(const CraftNode& node, const std::string& key) { return node.parameters.count(key) != 0; }

struct NodeIndex {
    std::unordered_map<Uuid, const CraftNode*> first;
    // Every node of an identifier, for the rules that ask whether any of them qualifies.
    std::unordered_multimap<Uuid, const CraftNode*> all;

    explicit NodeIndex(const std::vector<CraftNode>& nodes)
    {
        first.reserve(nodes.size());
        for (const auto& node : nodes) {
            first.emplace(node.id, &node);
            all.emplace(node.id, &node);
        }
    }

    bool exists(const Uuid& id) const { return first.count(id) != 0; }

    const CraftNode* firstWith(const Uuid& id) const
    {
        const auto it = first.find(id);
        return it == first.end() ? nullptr : it->second;
    }

    bool anyHasParameter(const Uuid& id, const std::string& key) const
    {
        const auto [begin, end] = all.equal_range(id);
        return std::any_of(begin, end, [&](const auto& entry) { return hasParameter(*entry.second, key); });
    }
};

void normalizeCanvas(CraftCanvas& canvas)
{
    canvas.width = std::min<int64_t>(std::max<int64_t>(canvas.width, 320), 7680);
    canvas.height = std::min<int64_t>(std::max<int64_t>(canvas.height, 180), 4320);
    canvas.frameRate = std::min<int64_t>(std::max<int64_t>(canvas.frameRate, 24), 60);
    canvas.workingColorSpace = std::string(CraftCanvas::linearDisplayP3);
}

void normalizeTracks(std::vector<CraftTimelineTrack>& tracks)
{
    if (tracks.empty()) tracks.push_back(CraftTimelineTrack::makeFirst());
    keepFirst(tracks, trackLimit);
    std::unordered_set<Uuid> seen;
    for (auto& track : tracks) {
        if (!seen.insert(track.id).second) {
            do track.id = Uuid::random();
            while (!seen.insert(track.id).second);
        }
        track.name = firstGraphemes(track.name, trackNameLimit);
    }
}

// The latest clip end, rounded to sixty-thousandths; the count saturates at
// 64 bits so a clip beyond every real length cannot break the rounding.
CraftTime roundedClipEnd(const std::vector<CraftClip>& clips)
{
    double end = 0;
    for (const auto& clip : clips) {
        const double clipEnd = clip.timelineStart.seconds() + clip.timelineDuration.seconds();
        if (!std::isnan(clipEnd) && clipEnd > end) end = clipEnd;
    }
    if (!std::isfinite(end)) end = 0;
    const double units = std::round(end * double(CraftTime::standardTimescale));
    return {json::saturatingToInt(units, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 0),
            CraftTime::standardTimescale};
}

CraftTime normalizedDuration(const CraftTimeline& timeline)
{
    CraftTime duration = oneFrame;
    // A time without seconds (no positive timescale) never wins.
    if (timeline.duration.timescale > 0 && !(timeline.duration < duration)) duration = timeline.duration;
    const CraftTime clipEnd = roundedClipEnd(timeline.clips);
    if (!(clipEnd < duration)) duration = clipEnd;
    return duration;
}

void normalizeKeyframes(std::vector<CraftKeyframe>& keyframes, const CraftTime& duration)
{
    std::erase_if(keyframes, [](const CraftKeyframe& k) { return !std::isfinite(k.value); });
    const CraftKeyframe defaults;
    for (auto& k : keyframes) {
        if (!(k.time > zero)) k.time = zero;
        if (k.time > duration) k.time = duration;
        k.incomingTangent.x = craftClamp(k.incomingTangent.x, 0, 1, defaults.incomingTangent.x);
        k.incomingTangent.y = craftClamp(k.incomingTangent.y, 0, 1, defaults.incomingTangent.y);
        k.outgoingTangent.x = craftClamp(k.outgoingTangent.x, 0, 1, defaults.outgoingTangent.x);
        k.outgoingTangent.y = craftClamp(k.outgoingTangent.y, 0, 1, defaults.outgoingTangent.y);
    }
    std::stable_sort(keyframes.begin(), keyframes.end(),
                     [](const CraftKeyframe& a, const CraftKeyframe& b) { return a.time < b.time; });
}

} // namespace

void CraftDocument::normalize()
{
    // 1. Name.
    name = trimmedAndCut(name, nameLimit);
    if (name.empty()) name = std::string(untitledName);

    // 2. Canvas.
    normalizeCanvas(canvas);

    // 3, 4. Nodes and the set of their identifiers.
    keepFirst(nodes, nodeLimit);
    for (auto& node : nodes) node.normalize();
    const NodeIndex index(nodes);

    // 5. Connections between existing nodes, at most 128.
    std::erase_if(connections, [&](const CraftConnection& c) {
        return !index.exists(c.source.nodeID) || !index.exists(c.destination.nodeID);
    });
    keepFirst(connections, connectionLimit);

    // 6. Media.
    keepFirst(media, mediaLimit);
    std::unordered_map<Uuid, const CraftMediaAsset*> assets;
    assets.reserve(media.size());
    for (const auto& asset : media) assets.emplace(asset.id, &asset);

    // 7. Clips of existing nodes and kept assets, each valid for its asset.
    auto& clips = timeline.clips;
    std::erase_if(clips, [&](CraftClip& clip) {
        const auto asset = assets.find(clip.mediaAssetID);
        if (!index.exists(clip.nodeID) || asset == assets.end()) return true;
        clip.normalize(*asset->second);
        return false;
    });

    // 8. Tracks.
    normalizeTracks(timeline.tracks);

    // 9. Every clip on a track that exists.
    std::unordered_set<Uuid> trackIDs;
    for (const auto& track : timeline.tracks) trackIDs.insert(track.id);
    for (auto& clip : clips)
        if (!clip.trackID || !trackIDs.count(*clip.trackID)) clip.trackID = timeline.tracks.front().id;

    // 10. Mappings whose target exists.
    std::erase_if(choreography.mappings, [&](CraftMusicalMapping& m) {
        const CraftNode* node = index.firstWith(m.nodeID);
        if (!node || !offersMappingKey(*node, m.parameter)) return true;
        m.amount = finiteOr(m.amount, 0, -1, 1);
        m.smoothing = finiteOr(m.smoothing, 0.35, 0, 1);
        m.curve = finiteOr(m.curve, 0.5, 0, 1);
        return false;
    });

    // 11. Exactly one override per state, in state order.
    std::vector<CraftStateOverride> states;
    states.reserve(craftPerformanceState::allCases.size());
    for (CraftPerformanceState state : craftPerformanceState::allCases) {
        const auto given = std::find_if(choreography.states.begin(), choreography.states.end(),
                                        [&](const CraftStateOverride& o) { return o.id == state; });
        const CraftStateOverride fallback = CraftStateOverride::defaultFor(state);
        CraftStateOverride o = given == choreography.states.end() ? fallback : *given;
        o.intensity = craftClamp(o.intensity, 0, stateLevelLimit, fallback.intensity);
        o.motion = craftClamp(o.motion, 0, stateLevelLimit, fallback.motion);
        o.detail = craftClamp(o.detail, 0, stateLevelLimit, fallback.detail);
        o.exposure = craftClamp(o.exposure, 0, stateLevelLimit, fallback.exposure);
        states.push_back(o);
    }
    choreography.states = std::move(states);

    // 12. A duration that covers every clip.
    timeline.duration = normalizedDuration(timeline);

    // 13. Animation tracks on existing parameters, at most 128, sharing 4096 keyframes.
    std::erase_if(animations, [&](const CraftAnimationTrack& track) {
        const CraftNode* node = index.firstWith(track.nodeID);
        return !node || !hasParameter(*node, track.parameter);
    });
    keepFirst(animations, animationTrackLimit);
    size_t budget = keyframeBudget;
    for (auto& track : animations) {
        normalizeKeyframes(track.keyframes, timeline.duration);
        keepFirst(track.keyframes, budget);
        budget -= track.keyframes.size();
    }

    // 14. Motion paths of existing nodes with at least two points.
    std::erase_if(motionPaths, [&](CraftMotionPath& path) {
        if (!index.exists(path.nodeID) || path.points.size() < 2) return true;
        keepFirst(path.points, pathPointLimit);
        for (auto& point : path.points) {
            point.x = craftClamp(point.x, 0, 1);
            point.y = craftClamp(point.y, 0, 1);
        }
        if (path.duration < oneFrame) path.duration = oneFrame;
        return false;
    });

    // 15. Macros.
    keepFirst(macros, macroLimit);
    for (auto& macro : macros) {
        macro.name = firstGraphemes(macro.name, CraftMacro::nameLimit);
        macro.value = craftClamp(macro.value, 0, 1, 0.5);
        std::erase_if(macro.bindings, [&](CraftMacroBinding& b) {
            if (!index.anyHasParameter(b.nodeID, b.parameter)) return true;
            b.minimum = finiteOr(b.minimum, 0, -4, 4);
            b.maximum = finiteOr(b.maximum, 1, -4, 4);
            if (b.minimum > b.maximum) std::swap(b.minimum, b.maximum);
            b.curve = finiteOr(b.curve, 0.5, 0, 1);
            return false;
        });
    }

    // 16. Quality.
    quality.normalize();
}

} // namespace velorama
