/*
 * Holds feature flags in one byte and offers set algebra on them at compile time or run time. A
 * single feature and a set of features share one type, so each operation takes either. The const
 * operations return a new set or an answer; insert, remove, update and the form functions change
 * the set in place.
 */
#pragma once

// The optional features a high-fidelity backend switches on, as a set of bits.

#include <cstdint>
#include <initializer_list>

namespace velorama {

struct HighFidelityRenderingFeatures {
    uint8_t rawValue = 0;

    static constexpr HighFidelityRenderingFeatures sceneGeometry() { return {1}; }
    static constexpr HighFidelityRenderingFeatures retainedWaterSurface() { return {2}; }
    static constexpr HighFidelityRenderingFeatures musicalForceMemory() { return {4}; }

    static constexpr HighFidelityRenderingFeatures of(std::initializer_list<HighFidelityRenderingFeatures> members)
    {
        // An empty list gives the empty set, and a repeated member changes nothing.
        uint8_t bits = 0;
        for (const auto m : members) bits = uint8_t(bits | m.rawValue);
        return {bits};
    }

    constexpr bool operator==(const HighFidelityRenderingFeatures&) const = default;

    // The bit operators work on int, so the result is cast back to a byte; the braces would refuse
    // the narrowing otherwise.
    constexpr HighFidelityRenderingFeatures unionWith(HighFidelityRenderingFeatures o) const { return {uint8_t(rawValue | o.rawValue)}; }
    constexpr HighFidelityRenderingFeatures intersection(HighFidelityRenderingFeatures o) const { return {uint8_t(rawValue & o.rawValue)}; }
    constexpr HighFidelityRenderingFeatures symmetricDifference(HighFidelityRenderingFeatures o) const { return {uint8_t(rawValue ^ o.rawValue)}; }
    // Taking 2 from 7 leaves 5.
    constexpr HighFidelityRenderingFeatures subtracting(HighFidelityRenderingFeatures o) const { return {uint8_t(rawValue & ~o.rawValue)}; }

    // All bits of the member must be there: 1 does not contain 5. The empty set is contained in
    // every set.
    constexpr bool contains(HighFidelityRenderingFeatures member) const { return (rawValue & member.rawValue) == member.rawValue; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool isSubset(HighFidelityRenderingFeatures o) const { return (rawValue & ~o.rawValue) == 0; }
    constexpr bool isSuperset(HighFidelityRenderingFeatures o) const { return o.isSubset(*this); }
    constexpr bool isDisjoint(HighFidelityRenderingFeatures o) const { return (rawValue & o.rawValue) == 0; }

    // True when the member was not there yet.
    constexpr bool insert(HighFidelityRenderingFeatures member)
    {
        // Asked before the bits change. Inserting 5 into 1 returns true although bit 1 was already
        // set.
        const bool added = !contains(member);
        rawValue = uint8_t(rawValue | member.rawValue);
        return added;
    }
    // True when all of the member was there.
    constexpr bool remove(HighFidelityRenderingFeatures member)
    {
        // The bits go even when the answer is false: removing 5 from 1 returns false and leaves 0.
        const bool present = contains(member);
        rawValue = uint8_t(rawValue & ~member.rawValue);
        return present;
    }
    // Adds the member; true when it was already all there.
    constexpr bool update(HighFidelityRenderingFeatures member)
    {
        const bool present = contains(member);
        rawValue = uint8_t(rawValue | member.rawValue);
        return present;
    }
    constexpr void formUnion(HighFidelityRenderingFeatures o) { rawValue = uint8_t(rawValue | o.rawValue); }
    constexpr void formIntersection(HighFidelityRenderingFeatures o) { rawValue = uint8_t(rawValue & o.rawValue); }
    constexpr void formSymmetricDifference(HighFidelityRenderingFeatures o) { rawValue = uint8_t(rawValue ^ o.rawValue); }
    constexpr void subtract(HighFidelityRenderingFeatures o) { rawValue = uint8_t(rawValue & ~o.rawValue); }
};

} // namespace velorama
