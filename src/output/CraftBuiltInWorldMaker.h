#pragma once

// The world maker Craft media slots embed built-in worlds with: the output's
// world factory, building at the slot's size with the renderer's shared
// pipeline library, so an embedded world is the same backend the output
// shows full screen.

#include "craft/renderer/CraftBuiltInRenderContext.h"

#include <memory>

namespace velorama {

class Clock;
class GeneratedVisualPipelineLibrary;
class VisualBackendFactory;

// The factory must outlive the maker; the pipeline library is shared with it.
CraftBuiltInWorldMaker craftBuiltInWorldMaker(const VisualBackendFactory& factory,
                                              std::shared_ptr<GeneratedVisualPipelineLibrary> pipelines,
                                              const Clock& clock);

} // namespace velorama
