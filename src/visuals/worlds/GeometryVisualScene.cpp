/*
 * Draws closed Lissajous curves as additive line shapes around the centre of the scene. The
 * constructor fixes each form's colour, position and base width; advanceScene then recomputes
 * every outline, rotation, alpha and glow from the time and current audio. One point buffer serves
 * all forms in turn.
 */
#include "visuals/worlds/GeometryVisualScene.h"

#include "visuals/worlds/ReactiveScenePalette.h"

#include <cmath>

namespace velorama {

GeometryVisualScene::GeometryVisualScene(VisualQualityTier quality, double width, double height)
    : ReactiveVisualScene(quality, width, height)
{
    const int count = geometryFormCounts[size_t(tierIndex(quality))];
    forms_.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        auto form = ShapeNode::path();
        form->position = {width / 2.0, height / 2.0};
        form->strokeColor = reactiveScenePalette::gradient(double(i) / count);
        // Widths cycle through 1.3, 1.95 and 2.6.
        form->lineWidth = (i % 3) * 0.65 + 1.3;
        form->glowWidth = 7.0;
        form->blendMode = SceneBlendMode::add;
        addChild(form);
        forms_.push_back(std::move(form));
    }
    points_.resize(size_t(segmentsPerForm()) + 1);
}

int GeometryVisualScene::segmentsPerForm() const { return geometrySegmentCounts[size_t(tierIndex(quality()))]; }

void GeometryVisualScene::advanceScene(double time)
{
    const int n = segmentsPerForm();
    const auto& waveform = input.audio.waveform;   // silence is all zeros: pure Lissajous figures
    const double drive = audioDrive();
    const double accent = clampedAccent();
    // The default of 0.5 gives a scale of 1.
    const double scale = parameter("scale").value_or(0.5) * 2.0;
    const double rotation = parameter("rotation").value_or(0.5);
    const double alpha = drive * 0.48 + 0.22 + eventPulse * 0.3;
    const double glow = scaledParameter("glow", 12.0, 0.0, 8.16);

    for (size_t p = 0; p < forms_.size(); ++p) {
        // The first seven forms get a = 3, 5, 7, 9, 4, 6, 8, while b runs 2 to 6, so a pair first
        // repeats after 35 forms.
        const double a = double((2 * p) % 7 + 3);
        const double b = double(p % 5 + 2);
        const double radius = (34.0 * double(p) + 170.0 + 55.0 * drive + 130.0 * eventPulse) * scale;
        const double radiusY = 0.62 * radius;
        // Includes k = n: as a and b are whole numbers, its angles match those of k = 0, though
        // the waveform sample may differ.
        for (int k = 0; k <= n; ++k) {
            const double theta = 2.0 * M_PI * k / n;
            const double v = waveform[size_t(k) % waveform.size()];
            points_[size_t(k)] = {std::sin(0.22 * time + b * theta + double(p)) * (radius + 92.0 * v),
                                  std::sin(a * theta - 0.17 * time) * (radiusY + 58.0 * v)};
        }
        ShapeNode& form = *forms_[p];
        form.setPath(points_, true);
        // At the default rotation, even forms turn at 0.045 and odd ones at -0.052 radians per
        // unit of time.
        form.zRotation = 2.0 * time * (p % 2 == 1 ? -0.052 : 0.045) * rotation + 0.12 * accent;
        form.alpha = alpha;
        form.glowWidth = glow;
    }
}

} // namespace velorama
