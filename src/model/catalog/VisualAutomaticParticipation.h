#pragma once

namespace velorama {

// Whether automatic rotation may pick a world. A world that needs media of the
// user's own is left out of the immersive style's rotation.
enum class VisualAutomaticParticipation {
    always,
    customMediaRequired,
};

} // namespace velorama
