#pragma once

// The workspaces of the main window.

namespace velorama {

enum class WorkspaceKind { live, library, craft, audio, controls, output, settings };

} // namespace velorama
