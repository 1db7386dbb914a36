#pragma once

// How the editor names the modulation source choices and which choice a
// mapping's source shows as, beside the choices themselves.

#include "model/catalog/ModulationSourceChoice.h"

#include <optional>
#include <string_view>

namespace velorama {

// The choice whose name is exactly `name`; none for any other text.
std::optional<ModulationSourceChoice> modulationSourceChoiceFromName(std::string_view name);
// The English label the editor shows ("Low Mid", "RMS", "MIDI CC", ...), the
// key of its translation.
const char* modulationSourceChoiceTitle(ModulationSourceChoice choice);
// The choice a source shows as: a band or feature by its name (an unknown
// band as bass, an unknown feature, such as the music response's "music", as
// energy); build, drop and breakdown as themselves and the other events as
// drop; the clocks by name; MIDI, OSC, LFO and random by kind.
ModulationSourceChoice modulationSourceChoiceForSource(const ModulationSource& source);

} // namespace velorama
