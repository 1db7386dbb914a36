#pragma once

namespace velorama {

class VisualBackendFactory;
struct GeneratedVisualPipelineSetBuilders;

// Installs the maker of every world kind this build has into `factory`: the
// run worlds, the point worlds, the particle worlds and the procedural fragment worlds (the fragment row, and
// the augmented worlds built on it) so far. Kinds still to come
// stay empty and fail like a constructor error, so the output keeps its world
// (and plays an unbuildable first world through the 2-D scene backend).
void installStandardWorldBackends(VisualBackendFactory& factory);

// Registers the pipeline sets of every world kind this build has with the
// output's pipeline prewarming (the renderer's services carry the builders).
void installStandardPipelineSets(GeneratedVisualPipelineSetBuilders& builders);

} // namespace velorama
