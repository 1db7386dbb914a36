#pragma once

// The generated worlds that are not journeys: twenty-five procedural worlds
// drawn by one renderer in twenty-five styles (a world's position is its style
// number, 0–24), two point worlds and the two run worlds, Roche Run and
// Summitfall. Five procedural worlds and both run worlds are offered in the
// world catalogue; the others keep their style, chapters and parameters and are
// drawn whenever they are asked for. The journey, procedural, point and run
// identifiers are disjoint, so routing by membership does not depend on the
// order of the tests. Every value is built once, on first use, and never
// changes afterwards; texts are localized at that moment.

#include "model/catalog/MusicalJourneyChapter.h"
#include "model/catalog/VisualParameterDescriptor.h"
#include "model/catalog/VisualSystemDescriptor.h"
#include "model/catalog/VisualSystemID.h"

#include <array>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace velorama {

class ProceduralWorldCatalog {
public:
    ProceduralWorldCatalog() = delete;

    struct World {
        VisualSystemID id;
        std::string title;    // localized
        std::string subtitle; // localized
        // The visual family and continuity group of a generated descriptor, and
        // the label the procedural renderer gives one of its passes.
        std::string family;
        std::vector<std::string> chapters; // playing order, six, not localized
    };

    static const std::vector<World>& worlds();      // 25, by style number
    static const std::vector<World>& pointWorlds(); // Living Particle Landscape, Fiber Nebula
    // Bar lengths of chapters 1–6 of every procedural and point world (60 bars).
    static const std::array<double, 6>& chapterBars();

    static const std::unordered_set<VisualSystemID>& worldIDs();
    static const std::unordered_set<VisualSystemID>& pointWorldIDs();
    // The five procedural worlds offered in the world catalogue.
    static const std::unordered_set<VisualSystemID>& publishedIDs();

    static const std::vector<VisualSystemDescriptor>& descriptors(); // published, table order
    static const std::vector<VisualSystemDescriptor>& rocheRunDescriptors();
    static const std::vector<VisualSystemDescriptor>& summitfallDescriptors();
    static const MusicalJourneyChapterList& rocheRunChapters();   // 96 bars
    static const MusicalJourneyChapterList& summitfallChapters(); // 96 bars

    // The list of every procedural and point world.
    static const std::vector<VisualParameterDescriptor>& parameterDescriptors();
    static const std::vector<VisualParameterDescriptor>& rocheRunParameterDescriptors();
    static const std::vector<VisualParameterDescriptor>& summitfallParameterDescriptors();

    // Style number (0–24) by exact raw value; none for point and run worlds.
    static std::optional<int> index(const VisualSystemID& id);
    // The procedural world's chapters paired with chapterBars(); nullptr otherwise.
    static const MusicalJourneyChapterList* chapters(const VisualSystemID& id);
    // The point world's chapters (fiber-nebula tested first); nullptr otherwise.
    static const MusicalJourneyChapterList* pointWorldChapters(const VisualSystemID& id);

    // Procedural worlds ("local.tolvik.velorama.visual." + slug).
    static const VisualSystemID& glassTide();
    static const VisualSystemID& auroraVeil();
    static const VisualSystemID& prismRain();
    static const VisualSystemID& velvetNebula();
    static const VisualSystemID& solarFilaments();
    static const VisualSystemID& opalLoom();
    static const VisualSystemID& diffractionBloom();
    static const VisualSystemID& mercuryPetals();
    static const VisualSystemID& bioluminescentWake();
    static const VisualSystemID& emberOrbit();
    static const VisualSystemID& gravityWells();
    static const VisualSystemID& silkCurrent();
    static const VisualSystemID& pearlResonance();
    static const VisualSystemID& chromaticMist();
    static const VisualSystemID& luminousInk();
    static const VisualSystemID& electricBloom();
    static const VisualSystemID& tidalGlass();
    static const VisualSystemID& stardustCurrent();
    static const VisualSystemID& ionHorizon();
    static const VisualSystemID& nocturneRain();
    static const VisualSystemID& phosphorDelta();
    static const VisualSystemID& halationGarden();
    static const VisualSystemID& magneticRibbons();
    static const VisualSystemID& sonicPearls();
    static const VisualSystemID& supernovaChoir();
    // Point worlds; depth-point-cloud is where the retired reactive-attractor
    // identifier lands.
    static const VisualSystemID& depthPointCloud();
    static const VisualSystemID& fiberNebula();
    // Run worlds.
    static const VisualSystemID& rocheRun();
    static const VisualSystemID& summitfall();
};

} // namespace velorama
