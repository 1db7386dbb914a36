#include "app/coordinator/TextEntryFocus.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace velorama {

// ImGui's own text-input flag is also set by fields that only show text; a
// read-only field must not swallow the shortcuts. This ImGui keeps no copy of
// the field's flags, but only an editable active field keeps its UTF-8 edit
// buffer valid, so that buffer tells the two apart.
bool editableTextActive()
{
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (!context || context->ActiveId == 0) return false;
    const ImGuiInputTextState& state = context->InputTextState;
    return state.ID == context->ActiveId && !(state.Flags & ImGuiInputTextFlags_ReadOnly) && state.TextAIsValid;
}

} // namespace velorama
