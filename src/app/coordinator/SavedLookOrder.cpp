/*
 * Sorts saved looks in place, comparing names only when two modification times are equal.
 */
#include "app/coordinator/SavedLookOrder.h"

#include <algorithm>

namespace velorama {

void sortSavedLooks(std::vector<VisualDocument>& looks)
{
    std::stable_sort(looks.begin(), looks.end(), [](const VisualDocument& a, const VisualDocument& b) {
        if (a.modifiedAt != b.modifiedAt) return a.modifiedAt > b.modifiedAt;
        return compareFileNames(a.name, b.name) < 0;
    });
}

} // namespace velorama
