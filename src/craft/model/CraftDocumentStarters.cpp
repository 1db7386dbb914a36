// The starter documents: small graphs whose mappings already move with the
// music, so a new visual reacts from its first frame.

#include "craft/model/CraftDocument.h"

#include <initializer_list>

namespace velorama {

namespace {

// A row of a starter's mapping table. `node` is an index into the document's node list, not an id,
// since the nodes and their ids are made at run time.
struct MappingRow {
    CraftMusicalSource source;
    size_t node;
    const char* parameter;
    double amount;
    double smoothing;
};

void addNodes(CraftDocument& document, std::initializer_list<CraftNodeKind> kinds)
{
    for (CraftNodeKind kind : kinds) document.nodes.push_back(CraftNode::make(kind));
}

// Swaps each row's index for the id of the node at that place. The nodes must therefore be added
// first, and every index must be below the node count, as the lookup does no range check.
void addMappings(CraftDocument& document, std::initializer_list<MappingRow> rows)
{
    for (const auto& row : rows)
        document.choreography.mappings.push_back(CraftMusicalMapping::make(
            row.source, document.nodes[row.node].id, row.parameter, row.amount, row.smoothing));
}

} // namespace

std::string_view craftStarterTemplate::rawValue(CraftStarterTemplate starterTemplate)
{
    switch (starterTemplate) {
    case CraftStarterTemplate::importMedia: return "importMedia";
    case CraftStarterTemplate::reactiveLogo: return "reactiveLogo";
    case CraftStarterTemplate::particleScene: return "particleScene";
    case CraftStarterTemplate::fluidScene: return "fluidScene";
    case CraftStarterTemplate::blank: return "blank";
    }
    // Reached only by a value that matches no case above, which then reads as blank.
    return "blank";
}

CraftDocument CraftDocument::starter(CraftStarterTemplate starterTemplate)
{
    using K = CraftNodeKind;
    using S = CraftMusicalSource;
    // The literal indices below count from the front of the node list, so they match the kinds
    // given to addNodes only if make() returns a document without nodes.
    CraftDocument document = make();
    switch (starterTemplate) {
    case CraftStarterTemplate::importMedia:
        addNodes(document, {K::media});
        document.name = "Media Visual";
        break;
    case CraftStarterTemplate::reactiveLogo:
        addNodes(document, {K::media, K::bloom});
        document.nodes[0].parameters["scale"] = 0.64;
        document.nodes[1].parameters["intensity"] = 0.34;
        document.nodes[1].parameters["edr"] = 0.58;
        // Two rows may drive one parameter: bass and kick each get their own mapping on the scale
        // of node 0, the media node. Kick has the larger amount, 0.24 against 0.18, and the
        // smaller smoothing, 0.05 against 0.16.
        addMappings(document, {{S::bass, 0, "scale", 0.18, 0.16},
                               {S::kick, 0, "scale", 0.24, 0.05},
                               {S::impact, 1, "edr", 0.54, 0.04}});
        document.name = "Reactive Logo";
        break;
    case CraftStarterTemplate::particleScene:
        addNodes(document, {K::particleEmitter, K::flowField, K::bloom, K::colorGrade});
        addMappings(document, {{S::bass, 0, "size", 0.42, 0.35},
                               {S::kick, 0, "speed", 0.68, 0.08},
                               {S::mids, 1, "curl", 0.38, 0.35},
                               {S::impact, 2, "edr", 0.72, 0.05}});
        break;
    case CraftStarterTemplate::fluidScene:
        addNodes(document, {K::ribbonEmitter, K::fluidField, K::bloom});
        // Rows need not follow node order: highs returns to node 0, the ribbon emitter, after mids
        // has used node 1, the fluid field.
        addMappings(document, {{S::bass, 0, "width", 0.34, 0.35},
                               {S::mids, 1, "vorticity", 0.52, 0.35},
                               {S::highs, 0, "curl", 0.38, 0.35},
                               {S::impact, 2, "edr", 0.62, 0.04}});
        document.name = "Fluid Scene";
        break;
    case CraftStarterTemplate::blank: document.name = "Blank Craft"; break;
    }
    return document;
}

} // namespace velorama
