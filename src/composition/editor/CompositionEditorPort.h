#pragma once

// What the Custom Visual editor's views read and call of the application: the
// performance session (and through it the composition controller every edit
// goes through) and the coordinator's commands. The coordinator gives the
// views itself through a small adapter; tests give them a port of their own
// that records the commands. Main thread only.

namespace velorama {
class PerformanceSession;
}

namespace velorama::editor {

class CompositionEditorPort {
public:
    virtual ~CompositionEditorPort() = default;

    virtual PerformanceSession& session() = 0;
    // Asks for a file to point the selected layer's media at; returns at once.
    virtual void relinkMedia() = 0;
};

} // namespace velorama::editor
