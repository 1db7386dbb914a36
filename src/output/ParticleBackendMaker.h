#pragma once

// The factory's maker for the particle row: installed at start-up with
// `VisualBackendFactory::standard().install(VisualBackendKind::particle, particleBackendMaker())`.

#include "output/VisualBackendFactory.h"

namespace velorama {

VisualBackendFactory::Maker particleBackendMaker();

} // namespace velorama
