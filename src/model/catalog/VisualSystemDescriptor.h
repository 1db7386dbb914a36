#pragma once

// A world's catalogue entry: who it is, what users see it called, how it fits a
// performance, which worlds should follow it, whether automatic rotation may
// choose it, and how its renderer scales the musical dynamics.

#include "model/catalog/VisualAutomaticParticipation.h"
#include "model/catalog/VisualDynamicsTuning.h"
#include "model/catalog/VisualPerformanceProfile.h"
#include "model/catalog/VisualSystemID.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace velorama {

struct VisualSystemDescriptor {
    VisualSystemID id;
    std::string displayName; // localized
    std::string subtitle;    // localized
    VisualPerformanceProfile performance;
    // Worlds sharing a group belong together ("cosmic"); absent for most.
    std::optional<std::string> continuityGroup;
    std::set<VisualSystemID> preferredSuccessors;
    VisualAutomaticParticipation automaticParticipation = VisualAutomaticParticipation::always;
    VisualDynamicsTuning dynamicsTuning;

    // The help guide's paragraph about the world in the current locale, or the
    // subtitle for a world without one.
    std::string localizedDescription() const;

    bool operator==(const VisualSystemDescriptor&) const = default;
};

} // namespace velorama

template <> struct std::hash<velorama::VisualSystemDescriptor> {
    size_t operator()(const velorama::VisualSystemDescriptor& descriptor) const noexcept;
};
