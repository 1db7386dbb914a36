#pragma once

// The live inspector's small type: texts upper-cased by the rules of the
// current locale, letter-spaced by hand (ImGui has no tracking), and whole
// percentages written the locale's way ("42%", "42 %").

#include <imgui.h>

#include <string>

namespace velorama::ui {

// Upper-cased by ICU in its current default locale ("straße" → "STRASSE"; in
// Turkish "i" → "İ"). Text that is not UTF-8 comes back as it was.
std::string localizedUppercase(const std::string& text);

// The fraction as a whole percentage in ICU's current default locale: 0.42 →
// "42%". Not finite: the C locale's rendering of fraction × 100 with "%".
std::string localizedPercent(double fraction);

// The width of `text` in `font` with `tracking` points added after every character but the last.
float trackedTextWidth(ImFont* font, const std::string& text, float tracking);
// Draws `text` one character at a time, `tracking` points apart.
void drawTrackedText(ImDrawList& list, ImFont* font, ImVec2 at, const std::string& text, float tracking, ImU32 ink);

} // namespace velorama::ui
