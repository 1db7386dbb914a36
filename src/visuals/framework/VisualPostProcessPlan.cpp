/*
 * Works out the constants of one post-processed frame from the render budget, the frame's input
 * and the state of the history. The world's slug selects the special cases, through direct tests
 * and small tables. Values start from a parameter or its default, are then scaled or limited step
 * by step in local variables, and are stored in the plan once settled, so the order of the
 * adjustments matters. Nothing is kept between calls; the caller supplies the history slot and its
 * validity.
 */
#include "visuals/framework/VisualPostProcessPlan.h"

#include "visuals/framework/VisualWorldSlug.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

namespace velorama {

namespace {

struct IndexedWorld {
    std::string_view slug;
    int32_t index;
};

// 31 is not used; every world not listed gets 0.
constexpr IndexedWorld visualIndices[] = {
    {"particle-universe", 0}, {"hyperdrive", 1}, {"neon-tunnel", 2}, {"liquid-spectrum", 3}, {"geometry", 4},
    {"aurora-field", 5}, {"bass-reactor", 6}, {"feedback-bloom", 7}, {"laser-cathedral", 8},
    {"oscilloscope-sculpture", 9}, {"the-watcher", 10}, {"living-monolith", 11}, {"topographic-body", 12},
    {"analog-nightmare", 13}, {"impossible-machine", 14}, {"microbial-rave", 15}, {"swarm-deity", 16},
    {"particle-weather-god", 17}, {"chrome-ascendant", 18}, {"neon-stampede", 19}, {"vector-odyssey", 20},
    {"rain-city-overdrive", 21}, {"ghost-metro", 22}, {"data-cathedral", 23}, {"neon-oracle", 24},
    {"event-horizon", 25}, {"galaxy-core", 26}, {"fractal-pulse", 27}, {"glass-waves", 28}, {"electric-veins", 29},
    {"prism-burst", 30}, {"singularity-bloom", 32}, {"abyssal-crown", 33}, {"ruviraz-oviviz", 34},
    {"electrical-storm", 35}, {"helios-dynamo", 36}, {"black-mercury", 37}, {"prism-fault", 38},
    {"gravity-loom", 39}, {"molten-overhang", 40}, {"tidal-horizon", 41}, {"chromatic-salute", 42},
    {"ember-celebration", 43}, {"data-ascension", 44}, {"triangular-flight", 45}, {"billowing-smoke", 46},
    {"genesis-engine", 47}, {"luminous-silk", 48}, {"winter-wonderland", 49},
};

// A parameter's value; a missing or non-finite one (a stray OSC or MIDI value)
// counts as absent, so it can never poison the history that every later frame blends.
std::optional<float> parameter(const VisualFrameInput& input, const char* name)
{
    // Looks the name up without inserting it. An empty result lets each caller choose its own
    // default.
    auto it = input.parameters.find(name);
    if (it == input.parameters.end() || !std::isfinite(it->second)) return std::nullopt;
    return static_cast<float>(it->second);
}

bool isAny(std::string_view slug, std::initializer_list<std::string_view> worlds)
{
    return std::find(worlds.begin(), worlds.end(), slug) != worlds.end();
}

} // namespace

uint32_t bloomTapRadiusCap(VisualQualityTier quality)
{
    switch (quality) {
    case VisualQualityTier::economy: return 4;
    case VisualQualityTier::standard: return 4;
    case VisualQualityTier::high: return 5;
    case VisualQualityTier::ultra: return 6;
    }
    // Reached only by a value outside the tiers listed in the switch; it gets the smallest cap.
    return 4;
}

int32_t visualPostProcessIndex(const VisualSystemID& world)
{
    const std::string_view slug = visualWorldSlug(world);
    for (const auto& entry : visualIndices)
        if (entry.slug == slug) return entry.index;
    // An unlisted world shares 0 with particle-universe, so the number alone cannot tell them
    // apart.
    return 0;
}

VisualPostProcessPlan VisualPostProcessPlan::make(const CinematicRenderBudget& budget, const VisualFrameInput& input,
                                                  VisualQualityTier quality, bool transitioning, bool flipped,
                                                  int historyIndex, bool historyIsValid)
{
    const std::string_view slug = visualWorldSlug(input.systemID);
    VisualPostProcessPlan plan;

    // A transition blends two worlds: each is graded and bloomed more gently.
    float localContrast = budget.localContrast;
    float prismaticScatter = budget.prismaticScatter;
    float atmosphericSpread = budget.atmosphericSpread;
    int bloomRadius = budget.bloomTapRadius;
    int wideRadius = budget.wideBloomTapRadius;
    // The radius limit of 5 matters only for larger budgets, and the tier cap still applies to the
    // main bloom afterwards: a budget of 6 becomes 5 at ultra but 4 at standard.
    if (transitioning) {
        atmosphericSpread *= 0.7f;
        localContrast *= 0.82f;
        prismaticScatter *= 0.68f;
        bloomRadius = std::min(bloomRadius, 5);
        wideRadius = std::min(wideRadius, 5);
    }

    // Any index other than 1 reads slot 0, so the two slots always differ and stay within the
    // pair.
    plan.previous = historyIndex == 1 ? 1 : 0;
    plan.next = 1 - plan.previous;

    // The trails as they would be with a history; a history nothing has
    // written has none to give.
    const auto trailsValue = parameter(input, "trails");
    // The default equals a parameter of 0.64 (0.64 · 0.82 = 0.5248).
    float trails = trailsValue ? *trailsValue * 0.82f : 0.5248f;
    float drift = parameter(input, "cameraMotion").value_or(0.46f);
    // This world listens to cameraDrift instead; a cameraMotion value has no effect on it.
    if (slug == "genesis-engine") drift = parameter(input, "cameraDrift").value_or(0.48f);
    if (slug == "winter-wonderland" || slug == "luminous-silk") drift = 0.0f;

    plan.visualIndex = visualPostProcessIndex(input.systemID);
    plan.audio = Float4{input.audio.sub + input.audio.bass, input.audio.transient, input.audio.kickLikelihood,
                        input.performanceArcProgress};
    plan.flip = flipped ? 1u : 0u;

    // A flipped world's history lies the other way up, so its trails would
    // smear against the picture; worldheart draws its own flip into the trails.
    if (flipped && slug != "worldheart") {
        trails *= 0.08f;
        drift = 0.0f;
    }

    // World factors multiply what the flip left: a flipped hyperdrive at default trails gets
    // 0.5248 · 0.08 · 0.68, about 0.029. The 0.82 limit here takes effect only for a trails
    // parameter above about 1.06.
    if (slug == "feedback-bloom") trails = std::min(trails * 0.94f, 0.82f);
    if (slug == "oscilloscope-sculpture") trails *= 0.62f;
    if (slug == "hyperdrive") trails *= 0.68f;
    if (slug == "black-mercury") trails *= 0.3f;
    if (slug == "molten-overhang") trails *= 0.62f;
    if (slug == "tidal-horizon") trails *= 0.38f;
    if (isAny(slug, {"chromatic-salute", "luminous-silk", "abyssal-crown", "winter-wonderland"})) trails = 0.0f;
    if (slug == "genesis-engine") trails *= 0.56f;
    // Decided before validity is considered. If it followed the plan's final trails, a new history
    // would give 0, never count as worth writing, and so never become valid.
    plan.keepsHistory = trails > 0.0f;
    plan.trails = historyIsValid ? trails : 0.0f;
    plan.drift = drift;

    const auto glow = parameter(input, "glow");
    const float g = glow ? *glow * 0.48f : 0.3264f;
    // More glow lowers the threshold so that more of the picture blooms. The default glow gives
    // 0.78 − 0.3264 = 0.4536, and the floor of 0.24 is reached at a glow of 1.125.
    float h = std::max(0.78f - g, 0.24f);
    // Replaces the value outright and goes below the general floor, whereas the worlds that follow
    // only raise their minimum and still respond to glow above it.
    if (slug == "abyssal-crown") h = 0.18f;
    if (slug == "hyperdrive") h = std::max(h, 0.58f);
    if (slug == "black-mercury") h = std::max(h, 0.82f);
    if (slug == "molten-overhang") h = std::max(h, 0.7f);
    if (slug == "tidal-horizon") h = std::max(h, 0.76f);
    if (slug == "chromatic-salute") h = std::max(h, 0.62f);
    if (slug == "genesis-engine") h = std::max(h, 0.62f);
    plan.threshold = h;
    plan.wideThreshold = h * 0.78f;

    // Negative radii become 0 before the conversion, since an unsigned value would wrap to a huge
    // one. The wide radius below has no tier cap, only the transition limit.
    plan.bloomRadius = std::min(uint32_t(std::max(bloomRadius, 0)), bloomTapRadiusCap(quality));
    plan.wideBloomRadius = uint32_t(std::max(wideRadius, 0));

    float b = glow.value_or(0.68f) * (input.intensity * 0.42f + 0.75f);
    // Taken from b before the world factors, so the two strengths are scaled independently below.
    float c = b * (slug == "laser-cathedral" ? 0.72f : 0.46f);
    struct BloomFactors {
        std::string_view slug;
        float bloom, wide;
    };
    static constexpr BloomFactors factors[] = {
        {"abyssal-crown", 1.1f, 1.35f}, {"hyperdrive", 0.64f, 0.48f},     {"electric-veins", 0.48f, 0.1f},
        {"black-mercury", 0.42f, 0.18f}, {"molten-overhang", 0.74f, 0.34f}, {"tidal-horizon", 0.54f, 0.18f},
        {"chromatic-salute", 0.72f, 0.34f},
    };
    // Worlds without a row keep both strengths. For hyperdrive at default glow and intensity 1, b
    // goes from 0.7956 to about 0.509 and c from about 0.366 to 0.176.
    for (const auto& f : factors) {
        if (f.slug != slug) continue;
        b *= f.bloom;
        c *= f.wide;
    }
    plan.bloomStrength = b;
    plan.wideBloomStrength = c;
    // The first three values carry the transition's softening; highlight preservation comes
    // straight from the budget.
    plan.grade = Float4{localContrast, prismaticScatter, atmosphericSpread, budget.highlightPreservation};
    return plan;
}

} // namespace velorama
