/*
 * Converts the show phases to and from their names through one table.
 */
#include "model/ImmersiveShowPhase.h"

#include "platform/JsonCoding.h"

namespace velorama {

namespace {
// These names appear as show= in the music trace, so renaming one changes what readers of that
// line must look for.
constexpr json::EnumCase<ImmersiveShowPhase> cases[] = {
    {ImmersiveShowPhase::establish, "establish"},
    {ImmersiveShowPhase::develop, "develop"},
    {ImmersiveShowPhase::withhold, "withhold"},
    {ImmersiveShowPhase::reveal, "reveal"},
    {ImmersiveShowPhase::peak, "peak"},
    {ImmersiveShowPhase::breathe, "breathe"},
};
} // namespace

const char* rawValue(ImmersiveShowPhase value)
{
    return json::encodeEnum(value, cases);
}

std::optional<ImmersiveShowPhase> immersiveShowPhaseFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, cases);
}

} // namespace velorama
