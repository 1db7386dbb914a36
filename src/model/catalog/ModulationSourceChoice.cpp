/*
 * Turns an editor choice into a mapping's source with two switches over the same enum, one giving
 * the name and one building the source. For bands and features the name is also the string stored
 * in the source, so changing one here changes what newly set mappings read.
 */
#include "model/catalog/ModulationSourceChoice.h"

#include <limits>

namespace velorama {

std::string_view modulationSourceChoiceName(ModulationSourceChoice choice)
{
    using C = ModulationSourceChoice;
    switch (choice) {
    case C::sub: return "sub";
    case C::bass: return "bass";
    case C::lowMid: return "lowMid";
    case C::mid: return "mid";
    case C::highMid: return "highMid";
    case C::treble: return "treble";
    case C::rms: return "rms";
    case C::peak: return "peak";
    case C::energy: return "energy";
    case C::transient: return "transient";
    case C::kick: return "kick";
    case C::flux: return "flux";
    case C::beatPhase: return "beatPhase";
    case C::beatPulse: return "beatPulse";
    case C::barPhase: return "barPhase";
    case C::build: return "build";
    case C::drop: return "drop";
    case C::breakdown: return "breakdown";
    case C::midi: return "midi";
    case C::osc: return "osc";
    case C::lfo: return "lfo";
    case C::random: return "random";
    }
    // Reached only by a value that is no enumerator. The switch has no default, so a compiler can
    // warn when a new choice lacks a name.
    return {};
}

uint64_t modulationSeed(uint64_t draw)
{
    // The remainder lies in 0…2^64 − 2, so adding 1 cannot wrap: a draw of 5 gives 6. Adding 1 to
    // the bare draw would turn the largest one into 0.
    return draw % std::numeric_limits<uint64_t>::max() + 1;
}

void applyModulationSourceChoice(ModulationMapping& mapping, ModulationSourceChoice choice, const RandomDraw& draw)
{
    using C = ModulationSourceChoice;
    const std::string name(modulationSourceChoiceName(choice));
    switch (choice) {
    case C::sub:
    case C::bass:
    case C::lowMid:
    case C::mid:
    case C::highMid:
    case C::treble: mapping.source = ModulationSource::audioBand(name); break;
    case C::rms:
    case C::peak:
    case C::energy:
    case C::transient:
    case C::kick:
    case C::flux: mapping.source = ModulationSource::audioFeature(name); break;
    case C::beatPhase: mapping.source = ModulationSource::beatPhase(); break;
    case C::beatPulse: mapping.source = ModulationSource::beatPulse(); break;
    case C::barPhase: mapping.source = ModulationSource::barPhase(); break;
    case C::build: mapping.source = ModulationSource::semanticEvent(PerformanceEvent::build); break;
    case C::drop: mapping.source = ModulationSource::semanticEvent(PerformanceEvent::drop); break;
    case C::breakdown: mapping.source = ModulationSource::semanticEvent(PerformanceEvent::breakdown); break;
    case C::midi: mapping.source = ModulationSource::midiCC(std::nullopt, 1); break;
    case C::osc: mapping.source = ModulationSource::osc("/velorama/value"); break;
    case C::lfo: mapping.source = ModulationSource::lfo(0.25, 0.0); break;
    // `draw` is called for this choice alone, and once; an empty function throws
    // std::bad_function_call here and goes unnoticed for the others.
    case C::random: mapping.source = ModulationSource::random(modulationSeed(draw())); break;
    }
}

} // namespace velorama
