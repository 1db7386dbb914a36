#pragma once

// The small animated portal over the wordmark: a halo, a ring with two glows, a
// counter-rotating inner ring and three sparks, turning once every 5.2 seconds
// and as present as the music is strong. Our GLSL pass draws it into a texture
// at the mark's pixel size; the ImGui draw list then blends that texture over
// the window, additively in the dark appearance.
//
// The mark redraws its texture at most 30 times a second, and not at all while
// its strength is 0.001 or less or motion is reduced (then it stands at phase
// 0.12). Changes of strength follow a critically damped spring of response 0.45 s.

#include "platform/Clock.h"
#include "platform/gpu/Device.h"

#include <imgui.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace velorama::gpu {
class CommandBuffer;
class CommandQueue;
class Texture;
class RenderPipelineState;
} // namespace velorama::gpu

namespace velorama::ui {

inline constexpr double portalMarkTurnSeconds = 5.2;
inline constexpr double portalMarkReducedMotionPhase = 0.12;
inline constexpr double portalMarkMinimumInterval = 1.0 / 30.0;
inline constexpr double portalMarkSpringResponse = 0.45;
inline constexpr double portalMarkInvisibleStrength = 0.001;
// The texture covers this many diameters, so the halo's blur and the glows
// that reach past the d × d square are not cut off.
inline constexpr float portalMarkTextureExtent = 1.8f;

// The phase, 0 to 1, at a timeline date given in seconds since 2001-01-01 UTC.
double portalMarkPhase(double referenceDate, bool reduceMotion);
// Whether the timeline runs (and so may redraw the mark).
bool portalMarkTimelineRuns(double strength, bool reduceMotion);
// The mark's scale about its centre at a strength.
float portalMarkScale(double strength);

// The numbers of each appearance. Widths, blurs and radii are fractions of the
// diameter unless named in points.
struct PortalMarkStyle {
    float haloWidth, haloBlur, haloOpacity;
    float ringWidth, ringMinimumWidthPoints;
    float highlightGlowOpacity, highlightGlowBlur;
    float accentGlowOpacity, accentGlowBlur;
    float innerWidth, innerMinimumWidthPoints, innerScale, innerBlur;
    // Angular gradients, colours spread evenly from angle 0; `innerCount` of `inner` are used.
    std::array<ImVec4, 5> outer;
    std::array<ImVec4, 5> inner;
    int innerCount;
    // Additive (plus-lighter) blending over what is behind, else normal.
    bool additive;
    float saturation;
};
PortalMarkStyle portalMarkStyle(bool lightAppearance);

struct PortalMarkEnvironment {
    // Device pixels per point: SDL's drawable size over the window size.
    float displayScale = 1.0f;
    bool reduceMotion = false;
    bool lightAppearance = false;
};

class LivingPortalMark {
public:
    // `device` renders into the context the ImGui window draws with; `timeline`
    // gives seconds since the reference date (ReferenceDateClock); `shaders`,
    // when given, is the folder to read the shaders from instead of the
    // shipped one. Shaders that are missing or do not build leave the mark out
    // (logged once); it never throws for them.
    LivingPortalMark(gpu::Device& device, const Clock& timeline,
                     const std::optional<std::filesystem::path>& shaders = std::nullopt);
    ~LivingPortalMark();
    LivingPortalMark(const LivingPortalMark&) = delete;
    LivingPortalMark& operator=(const LivingPortalMark&) = delete;

    // Called once per frame: eases toward `strength` (clamped to 0…1), redraws
    // the texture when the timeline allows and adds the mark, a square of
    // `diameter` points centred at `centre`, to `list`.
    void draw(ImDrawList& list, ImVec2 centre, float diameter, double strength, const PortalMarkEnvironment& environment);

    // The strength the mark is drawn at now, after the spring.
    double displayedStrength() const;
    // How many times the texture has been drawn.
    uint64_t redrawCount() const;
    // False when the shaders could not be had: the mark is left out.
    bool isAvailable() const;

    // Draws the pass alone at a phase into the texture draw() would use at
    // that size and commits it: what one redraw costs. The buffer reports the
    // GPU's start and end once it has completed. Null when the mark is unavailable.
    std::shared_ptr<gpu::CommandBuffer> renderPass(float diameter, float displayScale, double phase,
                                                   bool lightAppearance);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace velorama::ui
