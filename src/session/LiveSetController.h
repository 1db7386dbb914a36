#pragma once

// The user's running order of the built-in worlds for a show: the order they
// are listed in, which of them take part in the rotation (the worlds automatic
// changes and next/previous step through) and the saved look chosen as each
// world's preset. One exists for the whole run; it reads what every earlier
// version stored, upgrades an untouched default order and writes its state back
// to the defaults store after every change. Main thread only.

#include "model/catalog/VisualSystemID.h"
#include "platform/DefaultsStore.h"
#include "platform/Observable.h"
#include "platform/Uuid.h"

#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velorama {

class LiveSetController {
public:
    static constexpr std::string_view orderKey = "liveSet.visualSystemOrder.v2";
    static constexpr std::string_view excludedKey = "liveSet.excludedVisualSystemIDs.v2";
    static constexpr std::string_view enabledKey = "liveSet.enabledVisualSystemIDs.v1";
    static constexpr std::string_view firstOrderKey = "liveSet.visualSystemOrder.v1"; // read only
    static constexpr std::string_view presetsKey = "liveSet.selectedPresetIDs.v1";

    // Reads and migrates the stored state for the given catalogue order (repeats
    // dropped, first kept), then writes all four keys at once.
    LiveSetController(DefaultsStore& defaults, const std::vector<VisualSystemID>& catalogOrder);
    LiveSetController(const LiveSetController&) = delete;
    LiveSetController& operator=(const LiveSetController&) = delete;

    // Observed state. Assigning through set() notifies on a real change but
    // does not persist; only the operations below write the store.
    Observable<std::vector<VisualSystemID>> orderedVisualSystemIDs;
    Observable<std::unordered_set<VisualSystemID>> enabledVisualSystemIDs;
    Observable<std::unordered_map<VisualSystemID, Uuid>> selectedPresetIDs;

    const std::vector<VisualSystemID>& catalogOrder() const { return catalogOrder_; }

    // The enabled worlds in the user's order.
    std::vector<VisualSystemID> rotation() const;
    bool isActive(const VisualSystemID& world) const;
    std::optional<Uuid> selectedPresetID(const VisualSystemID& world) const;

    // A refused request (a world outside the catalogue or the order, disabling
    // while the rotation holds fewer than two worlds, offsets out of range)
    // changes and writes nothing. setEnabled persists even when nothing changed.
    void setEnabled(bool enabled, const VisualSystemID& world);
    // Puts world immediately before target in the full order.
    void move(const VisualSystemID& world, const VisualSystemID& target);
    void moveUp(const VisualSystemID& world);
    void moveDown(const VisualSystemID& world);
    // Moves rows of the rotation as a list view does (destination counted in
    // the rotation before the move); disabled worlds keep their places.
    void moveRows(const std::set<int>& offsets, int destination);
    void reset();
    void selectPreset(const std::optional<Uuid>& preset, const VisualSystemID& world);
    // Drops preset selections whose saved look no longer exists.
    void retainPresets(const std::unordered_set<Uuid>& existing);

    // The neighbour in the rotation, offset +1 (next) or -1 (previous), wrapping
    // around. A world outside the rotation finds the nearest rotation world in
    // the full order; one in neither list gets the rotation's first (next) or
    // last (previous) world.
    std::optional<VisualSystemID> adjacentVisualSystemID(const VisualSystemID& world, int offset) const;

    // Writes the order, the enabled list, the excluded list and the presets.
    void persist();

private:
    bool inCatalog(const VisualSystemID& world) const { return catalogSet_.contains(world); }

    DefaultsStore& defaults_;
    std::vector<VisualSystemID> catalogOrder_;
    std::unordered_set<VisualSystemID> catalogSet_;
};

} // namespace velorama
