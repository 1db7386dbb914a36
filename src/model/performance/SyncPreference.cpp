/*
 * Reads the saved sync preference, giving nothing both for a missing string and for an unknown
 * name.
 */
#include "model/performance/SyncPreference.h"

#include "platform/DefaultsStore.h"

namespace velorama {

std::optional<SyncPreference> storedSyncPreference(const DefaultsStore& defaults)
{
    const auto raw = defaults.stringValue(kSyncPreferenceDefaultsKey);
    if (!raw) return std::nullopt;
    return syncPreferenceFromRawValue(*raw);
}

} // namespace velorama
