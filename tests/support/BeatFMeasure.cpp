#include "support/BeatFMeasure.h"

#include <cmath>

namespace velorama::testing {

BeatScore beatFMeasure(const std::vector<double>& detected, const std::vector<double>& truth, double tolerance,
                       double skipSeconds)
{
    std::vector<double> d, g;
    for (double t : truth)
        if (t >= skipSeconds) g.push_back(t);
    // After the last true beat the music has ended: what a clock does there is
    // not judged.
    const double end = truth.empty() ? 0.0 : truth.back() + tolerance;
    for (double t : detected)
        if (t >= skipSeconds && t <= end) d.push_back(t);

    BeatScore score;
    score.detections = static_cast<int>(d.size());
    score.truths = static_cast<int>(g.size());
    // Both lists ascend: walk them together, matching each true beat to the
    // nearest detection still free within the tolerance.
    size_t j = 0;
    for (double beat : g) {
        while (j < d.size() && d[j] < beat - tolerance) ++j;
        if (j >= d.size()) break;
        size_t best = j;
        if (j + 1 < d.size() && std::abs(d[j + 1] - beat) < std::abs(d[j] - beat)) best = j + 1;
        if (std::abs(d[best] - beat) <= tolerance) {
            ++score.hits;
            j = best + 1;
        }
    }
    if (score.hits == 0) return score;
    score.precision = static_cast<double>(score.hits) / score.detections;
    score.recall = static_cast<double>(score.hits) / score.truths;
    score.fMeasure = 2.0 * score.precision * score.recall / (score.precision + score.recall);
    return score;
}

} // namespace velorama::testing
