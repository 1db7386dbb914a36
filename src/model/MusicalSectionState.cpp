/*
 * Converts the musical sections to and from their names, which the music trace writes as state=.
 */
#include "model/MusicalSectionState.h"

#include "platform/JsonCoding.h"

namespace velorama {

namespace {
constexpr json::EnumCase<MusicalSectionState> cases[] = {
    {MusicalSectionState::idle, "idle"},
    {MusicalSectionState::groove, "groove"},
    {MusicalSectionState::build, "build"},
    {MusicalSectionState::preDrop, "preDrop"},
    {MusicalSectionState::drop, "drop"},
    {MusicalSectionState::peak, "peak"},
    {MusicalSectionState::breakdown, "breakdown"},
};
} // namespace

const char* rawValue(MusicalSectionState value)
{
    return json::encodeEnum(value, cases);
}

// Matching is exact, letter case included: "preDrop" is found, "predrop" gives an empty optional.
std::optional<MusicalSectionState> musicalSectionStateFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, cases);
}

} // namespace velorama
