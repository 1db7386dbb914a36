#pragma once

// The controls the MIDI and OSC panes build their columns from. Every one
// records itself for WidgetProbe; outside texts (device names, addresses,
// messages) are drawn as given, never as a format string or an ImGui label.

#include "ui/DirectTheme.h"

#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

namespace velorama::ui {

// Wrapped text in `font` and `color` (secondary unless told), recorded as a text run.
void paneNote(DirectTheme::Font font, const std::string& text, const ImVec4& color = SystemColor::secondaryText);
// A symbol before a one-line text, in `color`.
void paneLabel(const char* symbol, const std::string& text, DirectTheme::Font font, const ImVec4& color);
// A small turning arc before its title.
void paneProgress(const char* identifier, const std::string& title);
// A checkbox; true on the frame it changed `value`.
bool paneToggle(const std::string& title, const char* identifier, bool& value);
// The title, then a picker filling the rest of `width` over `rows`; the index
// picked this frame, when one was. `selected` past the end shows nothing chosen.
std::optional<size_t> panePicker(const std::string& title, const char* identifier,
                                 const std::vector<std::string>& rows, size_t selected, float width);
// A button of `size` with a symbol and a title centred in it; `prominent`
// fills it with the accent.
bool paneButton(const char* identifier, const char* symbol, const std::string& title, ImVec2 size,
                bool prominent = false);
// A square button with the copy symbol; `help` shows while the pointer is over it.
bool paneCopyButton(const char* identifier, const std::string& label, bool help);
// A title and a value beside it, the value in the monospaced font.
void paneValueRow(const std::string& title, const std::string& value, const char* identifier);

} // namespace velorama::ui
