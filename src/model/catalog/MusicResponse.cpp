/*
 * Recognises, reads and writes a layer property's music response as an ordinary modulation
 * mapping. Source and target decide whether a mapping counts as one; its strength is then worked
 * back from the amount, and the preset writes amount, offset and range from a strength. Reading
 * and writing agree only while both use the same full-scale amounts.
 */
#include "model/catalog/MusicResponse.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace velorama {

bool isMusicResponseProperty(std::string_view property)
{
    return std::find(musicResponseProperties.begin(), musicResponseProperties.end(), property) !=
           musicResponseProperties.end();
}

bool isMusicResponseSource(const ModulationSource& source)
{
    if (const auto* band = source.as<ModulationSource::AudioBand>())
        return band->name == "bass" || band->name == "mid" || band->name == "treble";
    if (const auto* feature = source.as<ModulationSource::AudioFeature>())
        return feature->name == "music" || feature->name == "energy";
    return source.as<ModulationSource::BeatPulse>() != nullptr;
}

bool isMusicResponseMapping(const ModulationMapping& mapping, const Uuid& layerID, std::string_view property)
{
    const auto* target = mapping.target.as<ModulationTarget::LayerProperty>();
    return target && target->layerID == layerID && target->property == property &&
           isMusicResponseSource(mapping.source);
}

double musicResponseFullScaleAmount(std::string_view property)
{
    // These figures are repeated as the factors of s in applyMusicResponsePreset. Change both
    // together, or a strength written as 0.5 will not read back as 0.5.
    if (property == "scale") return 0.24;
    if (property == "opacity") return 0.35;
    if (property == "positionY") return 0.04;
    if (property == "rotationDegrees") return 8.0;
    if (property == "playbackRate") return 0.9;
    return 1.0;
}

double musicResponseStrength(const ModulationMapping& mapping, std::string_view property)
{
    if (!mapping.isEnabled) return 0.0;
    // The sign of the amount is dropped: −0.12 on "scale" gives 0.12 / 0.24 = 0.5.
    const double quotient = std::abs(mapping.amount) / musicResponseFullScaleAmount(property);
    // Written as a negation because every comparison with NaN is false; std::min would otherwise
    // hand the NaN on.
    if (!(quotient > 0.0)) return 0.0;  // also a NaN amount
    return std::min(quotient, 1.0);
}

void applyMusicResponsePreset(ModulationMapping& m, const Uuid& layerID, std::string_view property, double s)
{
    m.target = ModulationTarget::layerProperty(layerID, std::string(property));
    const bool playback = property == "playbackRate";
    m.attackSeconds = playback ? 0.12 : 0.08;
    m.releaseSeconds = playback ? 0.42 : 0.34;
    m.curve = ModulationCurve::smoothStep;
    const bool additive = property == "positionY" || property == "rotationDegrees";
    m.combineMode = additive ? ModulationCombineMode::additive : ModulationCombineMode::multiplicative;
    m.isEnabled = true;
    struct Preset {
        double amount, offset, minimum, maximum;
    };
    // For a property outside the five the strength itself is the amount, matching the full-scale
    // amount of 1.
    Preset p{s, 0.0, 0.0, 1.0};
    // Strength narrows the swing while the range stays that of full strength. Scale at s = 0.5
    // gets amount 0.12 and offset 0.94, so it moves through 0.94…1.06; at s = 1 it fills
    // 0.88…1.12. Multiplied properties rest around 1, except opacity, which only dims from 1;
    // added ones swing evenly around 0.
    if (property == "scale") p = {0.24 * s, 1.0 - 0.12 * s, 0.88, 1.12};
    else if (property == "opacity") p = {0.35 * s, 1.0 - 0.35 * s, 0.65, 1.0};
    else if (property == "positionY") p = {0.04 * s, -0.02 * s, -0.02, 0.02};
    else if (property == "rotationDegrees") p = {8.0 * s, -4.0 * s, -4.0, 4.0};
    else if (playback) p = {0.9 * s, 1.0 - 0.45 * s, 0.55, 1.45};
    m.amount = p.amount;
    m.offset = p.offset;
    m.minimum = p.minimum;
    m.maximum = p.maximum;
}

ModulationMapping defaultMusicResponseMapping(const Uuid& id, const Uuid& layerID, std::string_view property)
{
    const bool playback = property == "playbackRate";
    ModulationMapping m;
    m.id = id;
    m.source = ModulationSource::audioFeature("music");
    m.target = ModulationTarget::layerProperty(layerID, std::string(property));
    // These numbers are not a preset of some strength. Playback rate runs from 0.65 to 1.55 and
    // reads back as strength 1, while scale runs from 0.96 to 1.06 and reads back as 0.1 / 0.24,
    // about 0.42.
    m.amount = playback ? 0.9 : 0.1;
    m.offset = playback ? 0.65 : 0.96;
    m.minimum = playback ? 0.5 : 0.92;
    m.maximum = playback ? 1.55 : 1.08;
    m.attackSeconds = playback ? 0.12 : 0.08;
    m.releaseSeconds = playback ? 0.42 : 0.34;
    m.curve = ModulationCurve::smoothStep;
    m.combineMode = ModulationCombineMode::multiplicative;
    m.isInverted = false;
    m.isEnabled = true;
    return m;
}

} // namespace velorama
