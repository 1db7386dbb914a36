/*
 * Finds where a moving node is and which way it heads, and compares, writes and reads motion
 * paths. position() turns time into progress along the path, folds that by the loop mode and
 * interpolates between two neighbouring points. orientation() is built on two calls of position(),
 * so it follows the same loop rules.
 */
#include "craft/model/CraftMotionPath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velorama {

std::optional<CraftNormalizedPoint> CraftMotionPath::position(const CraftTime& time) const
{
    if (points.size() < 2) return std::nullopt;
    // Negative and NaN times both fail the test and count as 0.
    const double t = time.seconds() > 0 ? time.seconds() : 0;
    // The floor of 1/60 s keeps a zero or negative duration from becoming the divisor.
    const double d = t / std::max(duration.seconds(), 1.0 / 60.0);
    double p = 0;
    // At d = 1.25 the path has run one and a quarter times: none stays at 1, repeatLoop gives 0.25
    // and pingPong, on its way back, 0.75.
    switch (loop) {
    case CraftAnimationLoop::none: p = std::clamp(d, 0.0, 1.0); break;
    case CraftAnimationLoop::repeatLoop: p = d - std::floor(d); break;
    case CraftAnimationLoop::pingPong:
        p = std::fmod(d, 2.0);
        if (p > 1) p = 2 - p;
        break;
    }
    // An infinite time makes both repeating modes yield NaN, which must not reach the index cast
    // below.
    if (!std::isfinite(p)) p = 0;
    const size_t n = points.size();
    const double s = p * double(n - 1);
    // With 4 points, p = 1 gives s = 3; the cap holds i at 2, so i + 1 stays in range and f = 1
    // lands on the last point.
    const size_t i = std::min(static_cast<size_t>(s), n - 2);
    const double f = s - double(i);
    const CraftNormalizedPoint& a = points[i];
    const CraftNormalizedPoint& b = points[i + 1];
    return CraftNormalizedPoint{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)};
}

std::optional<double> CraftMotionPath::orientation(const CraftTime& time) const
{
    const auto here = position(time);
    if (!here) return std::nullopt;
    // Needs no check of its own: position() returns nothing only for too few points, which `here`
    // has already ruled out.
    const auto ahead = position(CraftTime::fromSeconds(time.seconds() + 1.0 / 120.0));
    return std::atan2(ahead->y - here->y, ahead->x - here->x) / (2 * std::numbers::pi) + 0.5;
}

bool operator==(const CraftMotionPath& a, const CraftMotionPath& b)
{
    return a.id == b.id && a.nodeID == b.nodeID && a.points == b.points && a.duration == b.duration &&
           a.loop == b.loop && a.orientToPath == b.orientToPath;
}

void writeJson(JsonWriter& w, const CraftMotionPath& p)
{
    w.beginObject();
    craft::writeUuid(w, "id", p.id);
    craft::writeUuid(w, "nodeID", p.nodeID);
    craft::writeRecords(w, "points", p.points);
    w.key("duration");
    writeJson(w, p.duration);
    craft::writeEnum(w, "loop", p.loop);
    w.key("orientToPath");
    w.boolean(p.orientToPath);
    w.endObject();
}

void from_json(const Json& j, CraftMotionPath& p)
{
    if (!j.is_object()) throw DecodingError("motion path: expected an object");
    p.id = craft::requireUuid(j, "id");
    p.nodeID = craft::requireUuid(j, "nodeID");
    // No minimum count is asked for here; position() deals with a path too short to follow.
    p.points = craft::requireRecords<CraftNormalizedPoint>(j, "points");
    p.duration = craft::requireRecord<CraftTime>(j, "duration");
    p.loop = craft::requireEnum<CraftAnimationLoop>(j, "loop");
    p.orientToPath = json::requireBool(j, "orientToPath");
}

} // namespace velorama
