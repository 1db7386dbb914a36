#pragma once

// The word shown next to the intensity ("Energy") control, in the current
// language: "Subtle", "Gentle", "Balanced", "Energetic" or "Wild". An
// intensity that is not a number or infinite reads "Balanced".

#include <string>

namespace velorama {

std::string localizedIntensityLabel(float intensity);

} // namespace velorama
