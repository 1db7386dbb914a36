#pragma once

// The worlds the system offers and everything the rest of the system reads
// about them: the descriptors in catalogue order, performance profiles, finale
// bar ranges, dynamics tunings, the named parameters of every world, the
// renaming of old world titles in stored documents and the reactive scene that
// plays a world without a GPU backend.
//
// Everything is built once per process on first use (concurrent first uses
// wait for one build) and is immutable afterwards; display names, subtitles and
// parameter titles are localized at that moment. Lookups return references
// into that storage, allocate nothing, and may run on any thread, the
// frame-encoding path included.

#include "model/catalog/MusicalJourneyChapter.h"
#include "model/catalog/ReactiveSceneKind.h"
#include "model/catalog/VisualDocument.h"
#include "model/catalog/VisualDynamicsTuning.h"
#include "model/catalog/VisualParameterDescriptor.h"
#include "model/catalog/VisualPerformanceProfile.h"
#include "model/catalog/VisualSystemDescriptor.h"
#include "model/catalog/VisualSystemID.h"

#include <optional>
#include <span>
#include <vector>

namespace velorama {

class VisualSystemCatalog {
public:
    VisualSystemCatalog() = delete;

    // The twenty authored worlds, then the journeys, the published procedural
    // worlds, Roche Run and Summitfall. Identifiers are unique across it.
    static const std::vector<VisualSystemDescriptor>& builtInDescriptors();
    // The catalogue order users see.
    static const std::vector<VisualSystemID>& order();
    // builtInDescriptors() in catalogue order; entries the order does not name
    // follow, in list order.
    static const std::vector<VisualSystemDescriptor>& orderedDescriptors();

    // The world's entry; nullptr for a world outside the catalogue.
    static const VisualSystemDescriptor* descriptor(const VisualSystemID& id);
    static const VisualPerformanceProfile* performanceProfile(const VisualSystemID& id);
    // The tuning a renderer applies: the entry's, or the neutral one.
    static const VisualDynamicsTuning& dynamicsTuning(const VisualSystemID& id);

    // The identifiers automatic rotation may choose, in input order (repeats
    // kept); worlds outside the catalogue are dropped.
    static std::vector<VisualSystemID> automaticVisualSystemIDs(std::span<const VisualSystemID> ids);
    // Entries, in catalogue order, of the worlds no layer of the documents uses.
    static std::vector<VisualSystemDescriptor> descriptorsWithoutDocuments(std::span<const VisualDocument> documents);

    // Bars covering a world's final chapter, lower ≤ upper.
    struct BarRange {
        int lower = 0;
        int upper = 0;
        bool operator==(const BarRange&) const = default;
    };
    static std::optional<BarRange> finaleBarRange(const VisualSystemID& id);
    // From a chapter list: nothing for fewer than two chapters, or when the
    // last chapter's bars are negative or not finite, or the bounds do not fit
    // an int.
    static std::optional<BarRange> finaleBarRange(std::span<const MusicalJourneyChapter> chapters);

    // The world's parameters in display order; never empty. Worlds without a
    // list of their own (strings that name no world included) get the six
    // common ones: bassSensitivity, midSensitivity, highSensitivity, scale,
    // glow, trails.
    static const std::vector<VisualParameterDescriptor>& parameterDescriptors(const VisualSystemID& id);
    static const VisualParameterValues& defaultParameters(const VisualSystemID& id);
    // The defaults with the acceptable overrides laid over them; see
    // resolveParameterValues.
    static VisualParameterValues resolvedParameters(const VisualSystemID& id, const VisualParameterValues& overrides);

    // A built-in document with its old world titles replaced (document name and
    // world layer names); user documents come back unchanged. Compare the
    // result with the argument to learn whether it needs saving.
    static VisualDocument migrateLegacyWorldNames(VisualDocument document);

    // The reactive scene that plays the world on the 2-D backend.
    static ReactiveSceneKind reactiveSceneKind(const VisualSystemID& id);
};

} // namespace velorama
