#pragma once

// Where a performance event came from: the interface, the keyboard, MIDI or
// OSC. Its text ("interface", "keyboard", "midi", "osc") names the source in
// the session's event records.

namespace velorama {

enum class PerformanceEventSource { interface, keyboard, midi, osc };

const char* rawValue(PerformanceEventSource source);

} // namespace velorama
