#pragma once

namespace velorama {

// The smoothed musical drives the worlds move with: five four-lane vectors,
// filled once per analysis frame by the session's dynamics controller.
//
// Lanes:
//   bandDrive      x low, y mid, z high, w overall level
//   rhythmDrive    x low-frequency impact pulse, y onset pulse, z broadband
//                  transient pulse, w beat pulse (0 while the beat is unsure)
//   arcDrive       x build, y pre-drop, z impact, w release
//   structureDrive x presence, y remaining peak bars / 8 (may exceed 1),
//                  z a measure of the recent musical history, w transition confidence
//   timing         x beat phase, y bar phase, z phrase phase (0 without one),
//                  w cue proximity
// Every lane but structureDrive.y and .z lies in 0–1.
struct MusicalDynamicsSnapshot {
    struct Lanes {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        float w = 0.0f;

        bool operator==(const Lanes&) const = default;
    };

    Lanes bandDrive;
    Lanes rhythmDrive;
    Lanes arcDrive;
    Lanes structureDrive;
    Lanes timing;

    bool operator==(const MusicalDynamicsSnapshot&) const = default;

    // Every lane 0: the value of a fresh session and of a default frame input.
    static const MusicalDynamicsSnapshot& zero()
    {
        static const MusicalDynamicsSnapshot value{};
        return value;
    }
};

} // namespace velorama
