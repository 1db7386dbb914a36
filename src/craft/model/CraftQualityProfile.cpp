/*
 * Bounds a visual's GPU budgets, partly by its quality tier, and codes the profile as JSON.
 * Reading stores the numbers without clamping them, so the ranges hold only once normalize() has
 * run.
 */
#include "craft/model/CraftQualityProfile.h"

#include <algorithm>

namespace velorama {

int64_t craftQualityTier::particleCeiling(CraftQualityTier tier)
{
    switch (tier) {
    case CraftQualityTier::economy: return 2048;
    case CraftQualityTier::standard: return 8192;
    case CraftQualityTier::high: return 16384;
    case CraftQualityTier::ultra: return 32768;
    }
    return 2048;
}

void CraftQualityProfile::normalize()
{
    // An economy profile asking for 8192 particles comes down to 2048, while an ultra one keeps
    // them; 50 rises to 128 on any tier. Every ceiling lies above 128, so the two bounds never
    // conflict.
    particleCapacity = std::min(std::max<int64_t>(particleCapacity, 128), craftQualityTier::particleCeiling(authoredTier));
    fieldResolution = std::min<int64_t>(std::max<int64_t>(fieldResolution, 96), 768);
    feedbackHistoryFrames = std::min<int64_t>(std::max<int64_t>(feedbackHistoryFrames, 0), 4);
}

void writeJson(JsonWriter& w, const CraftQualityProfile& q)
{
    w.beginObject();
    craft::writeEnum(w, "authoredTier", q.authoredTier);
    w.key("particleCapacity");
    w.integer(q.particleCapacity);
    w.key("fieldResolution");
    w.integer(q.fieldResolution);
    w.key("feedbackHistoryFrames");
    w.integer(q.feedbackHistoryFrames);
    w.endObject();
}

void from_json(const Json& j, CraftQualityProfile& q)
{
    if (!j.is_object()) throw DecodingError("quality: expected an object");
    q.authoredTier = craft::requireEnum<CraftQualityTier>(j, "authoredTier");
    q.particleCapacity = json::requireInt(j, "particleCapacity");
    q.fieldResolution = json::requireInt(j, "fieldResolution");
    q.feedbackHistoryFrames = json::requireInt(j, "feedbackHistoryFrames");
}

} // namespace velorama
