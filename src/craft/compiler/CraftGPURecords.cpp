/*
 * Maps the twelve parameter lanes of a node record onto its three vectors, and compares records by
 * the values they hold, not by their bytes.
 */
#include "craft/compiler/CraftGPURecords.h"

namespace velorama {
namespace {

bool sameLanes(const CraftFloat4& a, const CraftFloat4& b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

} // namespace

float& CraftGPUNode::lane(size_t i)
{
    // Lane 6 is parametersB[2], as 6 is below 8 and 6 % 4 = 2. The index must stay below 12, or it
    // would land in parametersC again.
    CraftFloat4& vector = i < 4 ? parametersA : i < 8 ? parametersB : parametersC;
    return vector[i % 4];
}

float CraftGPUNode::lane(size_t i) const
{
    return const_cast<CraftGPUNode*>(this)->lane(i);
}

bool operator==(const CraftGPUNode& a, const CraftGPUNode& b)
{
    // A new field has to be added here, or records that differ in it alone compare equal.
    return a.header == b.header && sameLanes(a.placement, b.placement) && sameLanes(a.parametersA, b.parametersA) &&
           sameLanes(a.parametersB, b.parametersB) && sameLanes(a.parametersC, b.parametersC) &&
           sameLanes(a.color, b.color) && sameLanes(a.mediaMetadata, b.mediaMetadata) &&
           sameLanes(a.clipCrop, b.clipCrop) && sameLanes(a.clipCornerA, b.clipCornerA) &&
           sameLanes(a.clipCornerB, b.clipCornerB);
}

bool operator==(const CraftGPUMapping& a, const CraftGPUMapping& b)
{
    return a.sourceNodeParameter == b.sourceNodeParameter && sameLanes(a.response, b.response) &&
           sameLanes(a.envelope, b.envelope);
}

bool operator==(const CraftGPUConnection& a, const CraftGPUConnection& b) { return a.route == b.route; }

} // namespace velorama
