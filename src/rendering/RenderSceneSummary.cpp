/*
 * Turns rendering settings into one line of localized "label: value" parts for display. Small
 * helpers format single values, and `joined` strings them together. The scene summary embeds the
 * forest and world summaries, which use the same separator, so the result reads as one flat list.
 */
#include "rendering/RenderSceneSummary.h"

#include "platform/Localization.h"

#include <initializer_list>
#include <utility>

namespace velorama {

namespace {

constexpr const char* separator = " \u00B7 ";

// Only the label is localized here; the value must arrive ready to show.
std::string part(const char* label, const std::string& value) { return localized(label) + ": " + value; }

std::string onOff(bool on) { return localized(on ? "On" : "Off"); }

std::string pixels(int64_t size) { return std::to_string(size) + " px"; }

std::string joined(std::initializer_list<std::string> parts)
{
    std::string text;
    for (const auto& p : parts) {
        // Tests the text built so far, so no separator comes before the first non-empty part.
        if (!text.empty()) text += separator;
        text += p;
    }
    return text;
}

} // namespace

std::string renderDetailLabel(RenderDetail detail)
{
    switch (detail) {
    case RenderDetail::low: return localized("Low");
    case RenderDetail::medium: return localized("Medium");
    case RenderDetail::high: return localized("High");
    case RenderDetail::full: return localized("Highest");
    }
    // Reached only by a value outside the four enumerators, which is labelled like `full`.
    return localized("Highest");
}

// An unset supporting-objects choice reads as on, and a shadow size of 0 shows as off instead of
// "0 px".
std::string summary(const ForestRenderingSettings& forest)
{
    return joined({
        part("Forest surface materials", onOff(forest.enabled)),
        part("Forest supporting objects", onOff(forest.supportingObjects.value_or(true))),
        part("Forest texture resolution", pixels(forest.textureSize)),
        part("Shadow detail", forest.shadows == 0 ? onOff(false) : pixels(forest.shadows)),
    });
}

std::string summary(const SourcedWorldSettings& world)
{
    return joined({
        part("Sourced world materials", onOff(world.enabled)),
        part("World supporting objects", onOff(world.supportingObjects.value_or(true))),
        part("World texture resolution", pixels(world.textureSize)),
    });
}

// Absent forest or world settings are replaced by the fallback values here and not left out, so
// the line has 6 + 4 + 3 = 13 parts in every case.
std::string summary(const RenderSceneSettings& s)
{
    const ForestRenderingSettings forest =
        s.sourcedForest.value_or(ForestRenderingSettings{false, 1024, true, 1024, true, true});
    const SourcedWorldSettings world = s.sourcedWorldDetail.value_or(SourcedWorldSettings{false, true, 1024});
    return joined({
        part("Simulation", renderDetailLabel(s.simulation)),
        part("Particles", renderDetailLabel(s.particles)),
        part("Atmosphere", renderDetailLabel(s.atmosphere)),
        part("Geometry", renderDetailLabel(s.geometry)),
        part("Live transitions", onOff(s.liveTransitions)),
        part("Prewarming", onOff(s.prewarming)),
        summary(forest),
        summary(world),
    });
}

} // namespace velorama
