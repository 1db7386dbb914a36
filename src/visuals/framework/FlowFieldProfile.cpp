/*
 * Looks up the constant solver vector of a flow field profile. It is one switch without state, so
 * the same profile gives the same vector each time.
 */
#include "visuals/framework/FlowFieldProfile.h"

namespace velorama {

Float4 flowFieldSolverParameters(FlowFieldProfile profile)
{
    switch (profile) {
    case FlowFieldProfile::legacy: return {0, 0, 0, 0};
    case FlowFieldProfile::charge: return {1, 0.78f, 0.78f, 0.18f};
    case FlowFieldProfile::wake: return {2, 0.94f, 0.62f, 0.15f};
    case FlowFieldProfile::gravity: return {3, 0.62f, 0.70f, 0.22f};
    case FlowFieldProfile::storm: return {4, 0.84f, 0.82f, 0.20f};
    // The code is not the enumerator's position: cathedral has the underlying value 5 but the code
    // 7, so casting the enum would give a wrong x.
    case FlowFieldProfile::cathedral: return {7, 0.88f, 0.36f, 0.28f};
    case FlowFieldProfile::glass: return {8, 0.90f, 0.54f, 0.24f};
    case FlowFieldProfile::mercury: return {9, 0.86f, 0.66f, 0.26f};
    case FlowFieldProfile::neural: return {10, 0.88f, 0.60f, 0.28f};
    case FlowFieldProfile::stellar: return {11, 0.82f, 0.72f, 0.20f};
    case FlowFieldProfile::fault: return {12, 0.90f, 0.50f, 0.30f};
    case FlowFieldProfile::loom: return {13, 0.88f, 0.64f, 0.28f};
    case FlowFieldProfile::lava: return {14, 0.94f, 0.42f, 0.34f};
    case FlowFieldProfile::ocean: return {15, 0.92f, 0.58f, 0.30f};
    // Shares y, z and w with lava; only the code, 16 against 14, tells them apart.
    case FlowFieldProfile::reservoir: return {16, 0.94f, 0.42f, 0.34f};
    case FlowFieldProfile::monsoonWater: return {17, 0.92f, 0.78f, 0.24f};
    case FlowFieldProfile::floodedPassage: return {18, 0.95f, 0.58f, 0.30f};
    case FlowFieldProfile::planetaryOcean: return {19, 0.93f, 0.64f, 0.28f};
    }
    // Reached only by a value outside the enumerators, which then gets the legacy vector.
    return {0, 0, 0, 0};
}

} // namespace velorama
