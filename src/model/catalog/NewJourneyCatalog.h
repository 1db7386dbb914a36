#pragma once

// The fourteen musical journeys: authored worlds, each a passage through one
// place told in six chapters, drawn by the journey renderer. A journey's
// position in the table is its journey number for the renderer. Every value is
// built once, on first use, and never changes afterwards; texts are localized
// at that moment. Lookups allocate nothing and may run on any thread.

#include "model/catalog/MusicalJourneyChapter.h"
#include "model/catalog/VisualDynamicsTuning.h"
#include "model/catalog/VisualParameterDescriptor.h"
#include "model/catalog/VisualSystemDescriptor.h"
#include "model/catalog/VisualSystemID.h"

#include <array>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace velorama {

class NewJourneyCatalog {
public:
    NewJourneyCatalog() = delete;

    struct World {
        VisualSystemID id;
        std::string title;       // localized
        std::string description; // localized
        std::vector<std::string> chapters; // playing order, six, not localized
        float speed = 0.0f;      // travel speed; above 3 the journey is fast
        std::string family;      // the descriptor's visual family and continuity group
    };

    static const std::vector<World>& worlds();
    // The same fourteen entries; positions from index() refer to this list.
    static const std::vector<World>& allWorlds();
    // Bar lengths of chapters 1–6 of every journey (60 bars in all).
    static const std::array<double, 6>& chapterBars();

    static const std::unordered_set<VisualSystemID>& worldIDs();
    // mycelium-chorus, clockwork-sky, amber-dunes and resonant-atrium.
    static const std::unordered_set<VisualSystemID>& lastFourWorldIDs();

    // Catalogue entries of every journey except Clockwork Sky, in table order.
    static const std::vector<VisualSystemDescriptor>& descriptors();
    // The list shown for every journey.
    static const std::vector<VisualParameterDescriptor>& parameterDescriptors();

    // Position in allWorlds() by exact raw value; the same slug under the older
    // prefix is not found.
    static std::optional<int> index(const VisualSystemID& id);
    // The journey's chapter names paired with chapterBars(); nullptr for any
    // other world.
    static const MusicalJourneyChapterList* chapters(const VisualSystemID& id);
    // The journey's gains; the neutral tuning for any other world.
    static VisualDynamicsTuning dynamicsTuning(const VisualSystemID& id);

    // bassSensitivity 0.68, midSensitivity, highSensitivity, journeyPace 0.5,
    // currentStrength, glow 0.5; titles localized now.
    static std::vector<VisualParameterDescriptor> makeParameterDescriptors(double midSensitivity,
                                                                           double highSensitivity,
                                                                           double currentStrength);

    // The journeys' identifiers ("local.tolvik.velorama.visual." + slug).
    static const VisualSystemID& glacierRun();
    static const VisualSystemID& luminousReef();
    static const VisualSystemID& ribbonTempest();
    static const VisualSystemID& midnightExpress();
    static const VisualSystemID& lanternRiver();
    static const VisualSystemID& rainlightPassage();
    static const VisualSystemID& tidalObservatory();
    static const VisualSystemID& silkMigration();
    static const VisualSystemID& listeningArchive();
    static const VisualSystemID& moonwake();
    static const VisualSystemID& myceliumChorus();
    static const VisualSystemID& clockworkSky();
    static const VisualSystemID& amberDunes();
    static const VisualSystemID& resonantAtrium();
    // "local.tolvik.velorama.experimental.cyber-race": in no table; only the
    // journey renderer compares its own identifier with it.
    static const VisualSystemID& cyberRace();
};

} // namespace velorama
