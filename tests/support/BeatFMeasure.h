#pragma once

#include <vector>

namespace velorama::testing {

// How well detected beat times match the true ones: a detection within
// `tolerance` seconds of a true beat not yet matched is a hit; times before
// `skipSeconds` are left out of both lists, and so are detections after the
// last true beat (the music has ended there). F = 2PR / (P + R), with precision
// P = hits / detections and recall R = hits / true beats; 0 when either list
// is empty. Both lists must be in ascending order.
struct BeatScore {
    double fMeasure = 0.0;
    double precision = 0.0;
    double recall = 0.0;
    int hits = 0;
    int detections = 0;
    int truths = 0;
};

BeatScore beatFMeasure(const std::vector<double>& detected, const std::vector<double>& truth,
                       double tolerance = 0.07, double skipSeconds = 5.0);

} // namespace velorama::testing
