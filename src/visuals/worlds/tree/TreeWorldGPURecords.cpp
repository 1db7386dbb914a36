/*
 * Turns the generated forest into the flat records and index lists that the GPU draws from. The
 * record makers copy one model element to one record in the same order, so the branch indices held
 * by canopies and leaves stay valid. The index makers build one 14-vertex leaf card and repeat it,
 * or lay out branch tubes, purely by arithmetic on vertex numbers.
 */
#include "visuals/worlds/tree/TreeWorldGPURecords.h"

namespace velorama {

namespace {

float speciesValue(TreeWorldSpecies species) { return static_cast<float>(static_cast<int32_t>(species)); }
uint32_t speciesRaw(TreeWorldSpecies species) { return static_cast<uint32_t>(static_cast<int32_t>(species)); }

// Builds a card from stem vertex 0, four rows of three (1–3, 4–6, 7–9, 10–12) and tip 13. The stem
// fan gives 6 indices, the three strips between rows 12 each and the tip 6, which makes 48.
std::array<uint16_t, treeLeafProfileIndexCount> makeLeafProfile()
{
    std::array<uint16_t, treeLeafCardIndexCount> card{};
    size_t n = 0;
    for (uint16_t index : {0, 1, 2, 0, 2, 3}) {
        card[n++] = index;
    }
    for (uint16_t row = 0; row < 3; ++row) {
        const auto b = static_cast<uint16_t>(3 * row);
        const std::array<uint16_t, 12> quad{
            static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 4), static_cast<uint16_t>(b + 2),
            static_cast<uint16_t>(b + 2), static_cast<uint16_t>(b + 4), static_cast<uint16_t>(b + 5),
            static_cast<uint16_t>(b + 2), static_cast<uint16_t>(b + 5), static_cast<uint16_t>(b + 3),
            static_cast<uint16_t>(b + 3), static_cast<uint16_t>(b + 5), static_cast<uint16_t>(b + 6)};
        for (uint16_t index : quad) {
            card[n++] = index;
        }
    }
    for (uint16_t index : {10, 13, 11, 11, 13, 12}) {
        card[n++] = index;
    }

    std::array<uint16_t, treeLeafProfileIndexCount> pattern{};
    for (size_t copy = 0; copy < 12; ++copy) {
        for (size_t i = 0; i < treeLeafCardIndexCount; ++i) {
            // The last copy starts at 14 × 11 = 154, so the largest index is 167 and fits 16 bits.
            pattern[copy * treeLeafCardIndexCount + i] = static_cast<uint16_t>(card[i] + 14 * copy);
        }
    }
    return pattern;
}

} // namespace

TreeWorldBranchGPU makeRestBranchRecord(const TreeWorldBranch& branch)
{
    return {{branch.restStart.x, branch.restStart.y, branch.restStart.z, branch.startRadius},
            {branch.restEnd.x, branch.restEnd.y, branch.restEnd.z, branch.endRadius},
            {speciesValue(branch.species), static_cast<float>(branch.generation), branch.seed, 0.0f}};
}

std::vector<TreeWorldCanopyGPU> makeCanopyRecords(std::span<const TreeWorldCanopy> canopies)
{
    std::vector<TreeWorldCanopyGPU> records;
    records.reserve(canopies.size());
    for (const TreeWorldCanopy& canopy : canopies) {
        records.push_back({{canopy.branchIndex, speciesRaw(canopy.species), 0, 0}, {canopy.radius, canopy.seed, 0, 0}});
    }
    return records;
}

std::vector<TreeWorldLeafGPU> makeLeafRecords(std::span<const TreeWorldLeaf> leaves)
{
    std::vector<TreeWorldLeafGPU> records;
    records.reserve(leaves.size());
    for (const TreeWorldLeaf& leaf : leaves) {
        records.push_back({{leaf.localOffset.x, leaf.localOffset.y, leaf.localOffset.z, leaf.size},
                           {leaf.normal.x, leaf.normal.y, leaf.normal.z, leaf.seed},
                           {leaf.branchIndex, speciesRaw(leaf.species), 0, 0}});
    }
    return records;
}

const std::array<uint16_t, treeLeafProfileIndexCount>& treeLeafProfileIndices()
{
    // Built on the first call and kept for the life of the program, so callers may hold the
    // reference.
    static const std::array<uint16_t, treeLeafProfileIndexCount> pattern = makeLeafProfile();
    return pattern;
}

std::vector<uint32_t> treeExpandedCardIndices(size_t cards, bool coarse)
{
    const auto& card = treeLeafProfileIndices();
    // Outer rows onto inner rows, then each inner row's middle onto its left end.
    static constexpr uint32_t folded[14] = {0, 4, 4, 6, 4, 4, 6, 7, 7, 9, 7, 7, 9, 13};
    const auto vertexOf = [coarse](uint32_t v) -> uint32_t { return coarse ? folded[v] : v; };
    std::vector<uint32_t> indices;
    indices.reserve((coarse ? treeCoarseCardIndexCount : treeLeafCardIndexCount) * cards);
    for (size_t k = 0; k < cards; ++k)
        for (size_t t = 0; t < treeLeafCardIndexCount; t += 3) {
            // In the coarse case (0, 1, 2) folds to (0, 4, 4) and is dropped, while (5, 8, 6)
            // folds to (4, 7, 6) and stays.
            const uint32_t a = vertexOf(card[t]), b = vertexOf(card[t + 1]), c = vertexOf(card[t + 2]);
            // A folded triangle with two corners on one vertex has no area.
            if (coarse && (a == b || b == c || a == c)) continue;
            indices.insert(indices.end(), {uint32_t(a + 14 * k), uint32_t(b + 14 * k), uint32_t(c + 14 * k)});
        }
    return indices;
}

std::vector<uint32_t> treeBranchTubeIndices(size_t branches, uint32_t sides)
{
    static constexpr uint32_t corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    // The vertex stride is the index count of a branch, though its rings use only 3 × (sides + 1)
    // numbers of it. Dividing a vertex number by this stride therefore gives the branch back.
    const size_t perBranch = 12 * size_t(sides);
    std::vector<uint32_t> indices(perBranch * branches);
    for (size_t b = 0; b < branches; ++b) {
        for (uint32_t quad = 0; quad < 2 * sides; ++quad) {
            const uint32_t section = quad / sides, side = quad % sides;
            for (uint32_t corner = 0; corner < 6; ++corner) {
                const uint32_t ring = section + corners[corner][1];
                // With 6 sides, branch 1, quad 7 and corner 2 lie in section 1, side 1, and reach
                // ring 2: 72 + 2 × 7 + 1 + 1 = vertex 88.
                indices[b * perBranch + 6 * quad + corner] =
                    uint32_t(b * perBranch + ring * (sides + 1) + side + corners[corner][0]);
            }
        }
    }
    return indices;
}

} // namespace velorama
