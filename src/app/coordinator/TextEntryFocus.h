#pragma once

// Whether the current ImGui context is typing into an editable text field:
// keys that edit text (letters, Ctrl+Z, Ctrl+arrows) belong to that field then.

namespace velorama {

// A read-only field that is merely focused does not count.
bool editableTextActive();

} // namespace velorama
