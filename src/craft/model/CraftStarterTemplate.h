#pragma once

// The ready-made graphs a new Craft visual starts from. Travels only inside
// the store's intents, so it has no JSON coding.

#include <array>
#include <string_view>

namespace velorama {

enum class CraftStarterTemplate { importMedia, reactiveLogo, particleScene, fluidScene, blank };

namespace craftStarterTemplate {
inline constexpr std::array<CraftStarterTemplate, 5> allCases = {
    CraftStarterTemplate::importMedia, CraftStarterTemplate::reactiveLogo, CraftStarterTemplate::particleScene,
    CraftStarterTemplate::fluidScene, CraftStarterTemplate::blank};
std::string_view rawValue(CraftStarterTemplate starterTemplate);
} // namespace craftStarterTemplate

} // namespace velorama
