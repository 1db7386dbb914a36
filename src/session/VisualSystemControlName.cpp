/*
 * Resolves a loosely written world name to a VisualSystemID. The input is reduced to lower-case
 * letters once, compared with the alias table and then with the catalogue, where the identifier is
 * also tried unreduced. The table comes first, so an alias wins over a display name with the same
 * letters.
 */
#include "session/VisualSystemControlName.h"

#include "model/catalog/VisualSystemCatalog.h"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <utility>

namespace velorama {

namespace {

// name has to be in the form normalizedControlName returns, since the lookup compares it as it
// stands; an entry written "Mount Doom" could not match.
struct ControlName {
    std::string_view name;
    std::string_view world;
};

// Names people and controllers use that are not the worlds' display names:
// older titles, nicknames and run-together spellings.
constexpr std::array<ControlName, 23> controlNames{{
    {"electricveins", "local.velorama.visual.electric-veins"},
    {"plasmacurrent", "local.velorama.visual.electric-veins"},
    {"abyssalcrown", "local.tolvik.velorama.visual.abyssal-crown"},
    {"swimmingsquid", "local.tolvik.velorama.visual.abyssal-crown"},
    {"squid", "local.tolvik.velorama.visual.abyssal-crown"},
    {"squidjourney", "local.tolvik.velorama.visual.abyssal-crown"},
    {"ridovevgarden", "local.tolvik.velorama.visual.ruviraz-oviviz"},
    {"forestvibes", "local.tolvik.velorama.visual.ruviraz-oviviz"},
    {"singularitybloom", "local.tolvik.velorama.visual.singularity-bloom"},
    {"accretionrose", "local.tolvik.velorama.visual.singularity-bloom"},
    {"thesingularity", "local.tolvik.velorama.visual.singularity-bloom"},
    {"lasercathedral", "local.velorama.visual.laser-cathedral"},
    {"particleweathergod", "local.velorama.visual.particle-weather-god"},
    {"eventhorizonvortex", "local.velorama.visual.event-horizon"},
    {"moltencascade", "local.tolvik.velorama.visual.molten-overhang"},
    {"mountdoom", "local.tolvik.velorama.visual.molten-overhang"},
    {"magmafall", "local.tolvik.velorama.visual.molten-overhang"},
    {"obsidiandunes", "local.tolvik.velorama.visual.obsidian-dunes"},
    {"eclipsereservoir", "local.tolvik.velorama.visual.eclipse-reservoir"},
    {"tidalhorizon", "local.tolvik.velorama.visual.tidal-horizon"},
    {"lifeatsea", "local.tolvik.velorama.visual.tidal-horizon"},
    {"chromaticsalute", "local.tolvik.velorama.visual.chromatic-salute"},
    {"geometry", "local.velorama.visual.geometry"},
}};

} // namespace

std::string normalizedControlName(std::string_view name)
{
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), int32_t(name.size())));
    text.toLower(icu::Locale::getRoot());
    icu::UnicodeString letters;
    // Steps by code point rather than UTF-16 unit, so a letter stored as a surrogate pair is
    // tested and copied whole.
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        if (u_isalpha(c)) letters.append(c);
        i = text.moveIndex32(i, 1);
    }
    std::string result;
    letters.toUTF8String(result);
    return result;
}

std::optional<VisualSystemID> visualSystemIDForControlName(std::string_view name)
{
    const std::string normalized = normalizedControlName(name);
    for (const auto& entry : controlNames)
        if (entry.name == normalized) return VisualSystemID(entry.world);
    // The identifier is compared with the name as given, dots and case included, because reducing
    // local.velorama.visual.geometry would leave localveloramavisualgeometry. The empty check
    // stops input such as "42" from matching a display name without letters.
    for (const auto& descriptor : VisualSystemCatalog::orderedDescriptors())
        if (descriptor.id.rawValue() == name ||
            (!normalized.empty() && normalizedControlName(descriptor.displayName) == normalized))
            return descriptor.id;
    return std::nullopt;
}

} // namespace velorama
