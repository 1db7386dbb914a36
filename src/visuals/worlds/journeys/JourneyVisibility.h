#pragma once

// Which of a journey's scenery instances can show: in the camera's view this
// frame, or in the key light's shadow map. An instance is a sphere about its
// translation, of the model's radius scaled by the instance's largest axis
// and widened by `reach` for what the vertex stage adds (sway, turning parts,
// breathing caps); one wholly outside the view or the map's square covers no
// pixel or texel, yet each of its vertices would be run and its triangles
// set up. The tests are conservative: an instance that might show is kept.

#include "rendering/NewJourneyInstance.h"
#include "visuals/framework/Float4.h"
#include "visuals/worlds/spatial/VolumetricSkyField.h"

#include <array>

namespace velorama::journey {

// The focal length the journey's shaders project with: a unit at distance d
// spans focal / d of half the target's height.
constexpr float cameraFocalLength = 1.45f;

// The camera as the journey's shaders place it this frame (eye, pitch and
// focal length of new_journey_common.glsl), from the frame block's lanes.
class JourneyView {
public:
    // `aspect` is the target's width over height; `time`, `impact`,
    // `musicalMotion` and `bands` the frame block's values the eye moves with.
    JourneyView(float aspect, float time, float impact, float musicalMotion, Float4 bands);

    // Whether a sphere about `centre` of `radius` may cover any part of the view.
    bool maySee(const std::array<float, 3>& centre, float radius) const;
    const std::array<float, 3>& eye() const { return eye_; }

private:
    std::array<float, 3> eye_{};
    float sideScale_ = 1.0f;   // focal length over aspect
};

// The camera's rays as the volumetric sky takes them: pitched down as the
// shaders pitch it, the eye's sway only moving it (its rays keep their
// directions). `aspect` is the target's width over height.
VolumetricSkyField::View skyView(float aspect);

// The instance's translation, and the radius of its sphere for a model of
// `radius` (in the model's units) under its transform.
std::array<float, 3> instanceCentre(const Instance& instance);
float instanceRadius(const Instance& instance, float radius);

// Whether a sphere may cast into the key light's map of render style `style`
// (the square journeyShadowCoordinates maps to -1...1; depth is clamped, so
// it never leaves a caster out).
bool mayCastIntoKeyMap(int style, const std::array<float, 3>& centre, float radius);

} // namespace velorama::journey
