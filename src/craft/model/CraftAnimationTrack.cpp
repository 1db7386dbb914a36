/*
 * Samples keyframe tracks and converts them to and from JSON. value() puts the keyframes in time
 * order, folds the requested time into the loop period, answers directly outside the keyed range,
 * and otherwise blends the two neighbouring keyframes through eased(). The equality and JSON
 * functions keep the stored list order, so sorting for a sample never alters the track.
 */
#include "craft/model/CraftAnimationTrack.h"

#include "craft/model/CraftEquality.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {

// A sixtieth of a second, the lower bound for the loop period and the segment length; it keeps
// both divisors above zero.
constexpr double frame = 1.0 / 60.0;

// Maps progress `u` in [0, 1] to the share of the value change reached. Hold gives 0 throughout,
// so the segment keeps its starting value. For cubicBezier, `u` is the curve parameter itself and
// is not solved from x: controls 0.67 and 0.33 give 0.125 + 0.25125 + 0.12375 = 0.5 at u = 0.5.
double eased(CraftInterpolation interpolation, double u, double firstControl, double secondControl)
{
    switch (interpolation) {
    case CraftInterpolation::hold: return 0;
    case CraftInterpolation::linear: return u;
    case CraftInterpolation::easeIn: return u * u;
    case CraftInterpolation::easeOut: return 1 - (1 - u) * (1 - u);
    case CraftInterpolation::easeInOut: return u * u * (3 - 2 * u);
    case CraftInterpolation::cubicBezier:
        return u * u * u + 3 * u * (1 - u) * (1 - u) * firstControl + 3 * u * u * (1 - u) * secondControl;
    }
    return u;
}

} // namespace

std::optional<double> CraftAnimationTrack::value(const CraftTime& time, const CraftTime& timelineDuration) const
{
    if (keyframes.empty()) return std::nullopt;
    // A lone keyframe gives its value at all times, whatever the loop mode.
    if (keyframes.size() == 1) return keyframes.front().value;

    // Normalised tracks are already in time order, and the renderer samples
    // every track every frame: only an unsorted track pays for a sorted copy.
    std::vector<const CraftKeyframe*> sorted;
    const bool inOrder = std::is_sorted(keyframes.begin(), keyframes.end(),
                                        [](const CraftKeyframe& a, const CraftKeyframe& b) { return a.time < b.time; });
    if (!inOrder) {
        sorted.reserve(keyframes.size());
        for (const auto& k : keyframes) sorted.push_back(&k);
        // Stable, so keyframes with equal times keep their list order; the pointers refer to this
        // track's own keyframes and last only for this call.
        std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->time < b->time; });
    }
    const auto at = [&](size_t i) -> const CraftKeyframe& { return inOrder ? keyframes[i] : *sorted[i]; };
    const size_t count = keyframes.size();

    double t = time.seconds();
    // Written as a negated test so that NaN becomes 0 along with negative times.
    if (!(t > 0)) t = 0;
    if (loop != CraftAnimationLoop::none) {
        // With the last keyframe at 2 s and a timeline of 4 s the period is 4 s. At 5 s repeatLoop
        // samples 1 s, while pingPong folds 5 s back from 8 s and samples 3 s.
        const double period = std::max({at(count - 1).time.seconds(), timelineDuration.seconds(), frame});
        if (loop == CraftAnimationLoop::repeatLoop) {
            t = std::fmod(t, period);
        } else {
            t = std::fmod(t, 2 * period);
            if (t > period) t = 2 * period - t;
        }
    }

    // Before the first and after the last keyframe the end values hold. Past these two tests `t`
    // lies strictly between both times, so the search below finds a segment with a keyframe on
    // each side.
    if (!(t > at(0).time.seconds())) return at(0).value;
    if (!(t < at(count - 1).time.seconds())) return at(count - 1).value;

    // Stops at the first keyframe at or after `t`. Where several share a time, a later `t` starts
    // from the last of them, which makes the value jump there.
    size_t end = 1;
    while (end < count && at(end).time.seconds() < t) ++end;
    const CraftKeyframe& b = at(end);
    const CraftKeyframe& a = at(end - 1);
    const double span = std::max(b.time.seconds() - a.time.seconds(), frame);
    const double u = std::clamp((t - a.time.seconds()) / span, 0.0, 1.0);
    // The easing belongs to the keyframe that ends the segment. From 10 at 1 s to 20 at 3 s with
    // easeIn, 2 s gives u = 0.5, e = 0.25 and the value 12.5.
    const double e = eased(b.interpolation, u, a.outgoingTangent.y, b.incomingTangent.y);
    return a.value + e * (b.value - a.value);
}

bool operator==(const CraftKeyframe& a, const CraftKeyframe& b)
{
    return a.id == b.id && a.time == b.time && a.value == b.value && a.interpolation == b.interpolation &&
           a.incomingTangent == b.incomingTangent && a.outgoingTangent == b.outgoingTangent;
}

// Keyframes compare in list order, so two tracks with the same keyframes stored in a different
// order are unequal even if they sample alike.
bool operator==(const CraftAnimationTrack& a, const CraftAnimationTrack& b)
{
    return a.id == b.id && a.nodeID == b.nodeID && craftTextEqual(a.parameter, b.parameter) &&
           a.keyframes == b.keyframes && a.loop == b.loop && a.isEnabled == b.isEnabled;
}

// The key names here must match those read by from_json below, or saved keyframes can't be read
// back.
void writeJson(JsonWriter& w, const CraftKeyframe& k)
{
    w.beginObject();
    craft::writeUuid(w, "id", k.id);
    w.key("time");
    writeJson(w, k.time);
    w.key("value");
    w.number(k.value, "value");
    craft::writeEnum(w, "interpolation", k.interpolation);
    w.key("incomingTangent");
    writeJson(w, k.incomingTangent);
    w.key("outgoingTangent");
    writeJson(w, k.outgoingTangent);
    w.endObject();
}

void writeJson(JsonWriter& w, const CraftAnimationTrack& t)
{
    w.beginObject();
    craft::writeUuid(w, "id", t.id);
    craft::writeUuid(w, "nodeID", t.nodeID);
    w.key("parameter");
    w.string(t.parameter);
    craft::writeRecords(w, "keyframes", t.keyframes);
    craft::writeEnum(w, "loop", t.loop);
    w.key("isEnabled");
    w.boolean(t.isEnabled);
    w.endObject();
}

void from_json(const Json& j, CraftKeyframe& k)
{
    if (!j.is_object()) throw DecodingError("keyframe: expected an object");
    k.id = craft::requireUuid(j, "id");
    k.time = craft::requireRecord<CraftTime>(j, "time");
    k.value = craft::requireDouble(j, "value");
    k.interpolation = craft::requireEnum<CraftInterpolation>(j, "interpolation");
    k.incomingTangent = craft::requireRecord<CraftNormalizedPoint>(j, "incomingTangent");
    k.outgoingTangent = craft::requireRecord<CraftNormalizedPoint>(j, "outgoingTangent");
}

// Keyframes are taken in file order without sorting, which value() allows for. Fields are assigned
// one after another, so an exception part-way leaves the earlier ones replaced.
void from_json(const Json& j, CraftAnimationTrack& t)
{
    if (!j.is_object()) throw DecodingError("animation track: expected an object");
    t.id = craft::requireUuid(j, "id");
    t.nodeID = craft::requireUuid(j, "nodeID");
    t.parameter = json::requireString(j, "parameter");
    t.keyframes = craft::requireRecords<CraftKeyframe>(j, "keyframes");
    t.loop = craft::requireEnum<CraftAnimationLoop>(j, "loop");
    t.isEnabled = json::requireBool(j, "isEnabled");
}

} // namespace velorama
