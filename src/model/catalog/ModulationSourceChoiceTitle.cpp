/*
 * Translates between choices, their names and labels, and the sources found in mappings. The way
 * back from a source loses detail: an LFO of rate 2 shows as the LFO choice, and applying that
 * choice again writes rate 0.25. Showing a choice must therefore not by itself rewrite the
 * mapping.
 */
#include "model/catalog/ModulationSourceChoiceTitle.h"

namespace velorama {

std::optional<ModulationSourceChoice> modulationSourceChoiceFromName(std::string_view name)
{
    // Compares against the names the choices give themselves, so there is no second table to keep
    // in step; a choice missing from the array is never found.
    for (ModulationSourceChoice choice : allModulationSourceChoices)
        if (modulationSourceChoiceName(choice) == name) return choice;
    return std::nullopt;
}

const char* modulationSourceChoiceTitle(ModulationSourceChoice choice)
{
    using C = ModulationSourceChoice;
    switch (choice) {
    case C::sub: return "Sub";
    case C::bass: return "Bass";
    case C::lowMid: return "Low Mid";
    case C::mid: return "Mid";
    case C::highMid: return "High Mid";
    case C::treble: return "Treble";
    case C::rms: return "RMS";
    case C::peak: return "Peak";
    case C::energy: return "Energy";
    case C::transient: return "Transient";
    case C::kick: return "Kick";
    case C::flux: return "Flux";
    case C::beatPhase: return "Beat Phase";
    case C::beatPulse: return "Beat Pulse";
    case C::barPhase: return "Bar Phase";
    case C::build: return "Build";
    case C::drop: return "Drop";
    case C::breakdown: return "Breakdown";
    case C::midi: return "MIDI CC";
    case C::osc: return "OSC";
    case C::lfo: return "LFO";
    case C::random: return "Random";
    }
    return "";
}

ModulationSourceChoice modulationSourceChoiceForSource(const ModulationSource& source)
{
    using C = ModulationSourceChoice;
    // The match is exact: a band named "Treble" finds no choice and shows as bass.
    if (const auto* band = source.as<ModulationSource::AudioBand>())
        return modulationSourceChoiceFromName(band->name).value_or(C::bass);
    if (const auto* feature = source.as<ModulationSource::AudioFeature>())
        return modulationSourceChoiceFromName(feature->name).value_or(C::energy);
    if (const auto* event = source.as<ModulationSource::SemanticEvent>()) {
        switch (event->event) {
        case PerformanceEvent::build: return C::build;
        case PerformanceEvent::breakdown: return C::breakdown;
        default: return C::drop;
        }
    }
    if (source.as<ModulationSource::BeatPhase>()) return C::beatPhase;
    if (source.as<ModulationSource::BeatPulse>()) return C::beatPulse;
    if (source.as<ModulationSource::BarPhase>()) return C::barPhase;
    if (source.as<ModulationSource::MidiCC>()) return C::midi;
    if (source.as<ModulationSource::Osc>()) return C::osc;
    if (source.as<ModulationSource::Lfo>()) return C::lfo;
    // Random is the one kind not tested above; a kind added to the source variant would also end
    // up here until it gets its own test.
    return C::random;
}

} // namespace velorama
