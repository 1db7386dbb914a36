#pragma once

// The rules of a layer's music response section: the five music sources it
// offers and how a mapping's source reads as one of them, the rows it shows
// by the layer's kind, and the name a strength drag is recorded under.

#include "model/catalog/ModulationMapping.h"
#include "model/catalog/VisualLayer.h"

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace velorama::editor {

enum class MusicResponseSource { fullMix, bass, mids, highs, beat };

inline constexpr std::array<MusicResponseSource, 5> allMusicResponseSources{
    MusicResponseSource::fullMix, MusicResponseSource::bass, MusicResponseSource::mids, MusicResponseSource::highs,
    MusicResponseSource::beat};

// "fullMix", "bass", "mids", "highs", "beat".
std::string_view rawValue(MusicResponseSource source);
// Exactly the five raw values; anything else is none.
std::optional<MusicResponseSource> musicResponseSourceFromRaw(std::string_view raw);
// The English label, the key of its localised text.
std::string_view label(MusicResponseSource source);
// What choosing it writes: the "music" feature, the bands "bass", "mid" and
// "treble", or the beat pulse.
ModulationSource modulationSource(MusicResponseSource source);
// The bands "bass", "mid" and "treble" and the beat pulse read as their case;
// every other source (the "music" and "energy" features among them) as the full mix.
MusicResponseSource musicResponseSourceFor(const ModulationSource& source);

struct MusicResponseRow {
    std::string_view title;
    std::string_view property;
};

// "Size Pulse", "Opacity Pulse", "Motion", "Rotation", and "Speed Response"
// for an animated image only.
std::span<const MusicResponseRow> musicResponseRows(VisualLayerKind kind);

// The name of the one step a strength drag records: "Add Modulation" when the
// property had no music mapping before it, "Disable Music Response" when it
// ends with the enabled mapping it began with switched off, otherwise
// "Edit Music Response".
std::string_view musicResponseDragName(const std::optional<ModulationMapping>& before,
                                       const std::optional<ModulationMapping>& after);

} // namespace velorama::editor
