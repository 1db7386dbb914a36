/*
 * Maps a section to its translated heading; the empty string after the switch is reached only by a
 * value outside the three cases.
 */
#include "model/catalog/VisualParameterSection.h"

#include "platform/JsonCoding.h"
#include "platform/Localization.h"

namespace velorama {

std::string localizedHeading(VisualParameterSection section)
{
    switch (section) {
    case VisualParameterSection::reactivity: return localized("Audio Reactivity");
    case VisualParameterSection::visual: return localized("Visual");
    case VisualParameterSection::effects: return localized("Effects");
    }
    return {};
}

} // namespace velorama
