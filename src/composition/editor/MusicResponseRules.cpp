/*
 * Translates the five choices of a music source picker to and from raw strings and modulation
 * sources, and supplies their labels, the rows to show and the name of a drag's undo step. The
 * functions only read constants and their arguments, so they can be called in any order. A choice
 * turned into a source by modulationSource reads back as the same choice through
 * musicResponseSourceFor.
 */
#include "composition/editor/MusicResponseRules.h"

namespace velorama::editor {

namespace {

// The playback speed row must stay last, because musicResponseRows hides it by shortening the span
// by one.
constexpr std::array<MusicResponseRow, 5> rows{{
    {"Size Pulse", "scale"},
    {"Opacity Pulse", "opacity"},
    {"Motion", "positionY"},
    {"Rotation", "rotationDegrees"},
    {"Speed Response", "playbackRate"},
}};

} // namespace

std::string_view rawValue(MusicResponseSource source)
{
    switch (source) {
    case MusicResponseSource::fullMix: return "fullMix";
    case MusicResponseSource::bass: return "bass";
    case MusicResponseSource::mids: return "mids";
    case MusicResponseSource::highs: return "highs";
    case MusicResponseSource::beat: return "beat";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "fullMix";
}

std::optional<MusicResponseSource> musicResponseSourceFromRaw(std::string_view raw)
{
    // Searching through rawValue keeps both directions on one set of strings. The match is
    // case-sensitive: "Bass" gives none.
    for (const auto source : allMusicResponseSources)
        if (rawValue(source) == raw) return source;
    return std::nullopt;
}

std::string_view label(MusicResponseSource source)
{
    switch (source) {
    case MusicResponseSource::fullMix: return "Full Mix";
    case MusicResponseSource::bass: return "Bass";
    case MusicResponseSource::mids: return "Mids";
    case MusicResponseSource::highs: return "Highs";
    case MusicResponseSource::beat: return "Beat";
    }
    return "Full Mix";
}

ModulationSource modulationSource(MusicResponseSource source)
{
    switch (source) {
    case MusicResponseSource::fullMix: return ModulationSource::audioFeature("music");
    case MusicResponseSource::bass: return ModulationSource::audioBand("bass");
    case MusicResponseSource::mids: return ModulationSource::audioBand("mid");
    case MusicResponseSource::highs: return ModulationSource::audioBand("treble");
    case MusicResponseSource::beat: return ModulationSource::beatPulse();
    }
    return ModulationSource::audioFeature("music");
}

MusicResponseSource musicResponseSourceFor(const ModulationSource& source)
{
    // A band with some other name falls through both tests and reads as the full mix.
    if (const auto* band = source.as<ModulationSource::AudioBand>()) {
        if (band->name == "bass") return MusicResponseSource::bass;
        if (band->name == "mid") return MusicResponseSource::mids;
        if (band->name == "treble") return MusicResponseSource::highs;
    }
    if (source.as<ModulationSource::BeatPulse>()) return MusicResponseSource::beat;
    return MusicResponseSource::fullMix;
}

std::span<const MusicResponseRow> musicResponseRows(VisualLayerKind kind)
{
    // Five rows for an animated image, four for other kinds. The span views static data, so it
    // does not expire.
    return {rows.data(), kind == VisualLayerKind::animatedImage ? rows.size() : rows.size() - 1};
}

std::string_view musicResponseDragName(const std::optional<ModulationMapping>& before,
                                       const std::optional<ModulationMapping>& after)
{
    // Testing for a missing start first makes the dereference below valid. A mapping that is gone
    // at the end counts as an edit, not as disabling.
    if (!before) return "Add Modulation";
    if (before->isEnabled && after && !after->isEnabled) return "Disable Music Response";
    return "Edit Music Response";
}

} // namespace velorama::editor
