/*
 * Keeps the published snapshots by document id, together with the rotation order and the id of the
 * live one. publish() rebuilds catalogue and order, then settles what becomes of the live
 * document, depending on whether rotation is on. The lookups resolve the live id through the
 * catalogue at each call, so they return nothing when no entry stands behind it.
 */
#include "output/CraftLiveRuntime.h"

#include <algorithm>

namespace velorama {

CraftLiveRuntime& CraftLiveRuntime::shared()
{
    static CraftLiveRuntime runtime;
    return runtime;
}

CraftLiveRuntime::SnapshotPointer CraftLiveRuntime::entry(const Uuid& id) const
{
    const auto found = catalog.get().find(id);
    return found == catalog.get().end() ? nullptr : found->second;
}

void CraftLiveRuntime::publish(std::vector<Snapshot> snapshots)
{
    std::vector<SnapshotPointer> shared;
    shared.reserve(snapshots.size());
    for (auto& snapshot : snapshots) shared.push_back(std::make_shared<const Snapshot>(std::move(snapshot)));
    publish(std::move(shared));
}

void CraftLiveRuntime::publish(std::vector<SnapshotPointer> snapshots)
{
    const std::optional<Uuid> live = activeDocumentID.get();
    // Read before the write below, which replaces the whole catalogue and with it the entry for
    // the live id.
    const SnapshotPointer pinned = live ? entry(*live) : nullptr;

    Catalog published;
    std::vector<Uuid> order;
    order.reserve(snapshots.size());
    for (auto& snapshot : snapshots) {
        if (!snapshot) continue;
        const Uuid id = snapshot->document.id;
        order.push_back(id);
        // The callers never publish one document twice; should it happen, the
        // later snapshot wins and the order keeps the id once.
        if (published.count(id)) order.pop_back();
        published[id] = std::move(snapshot);
    }
    catalog.write(std::move(published));
    orderedIDs.set(std::move(order));

    if (live && pinned && !rotatesWithLiveDirection.get()) {
        catalog.change([&](Catalog& c) { c[*live] = pinned; });
        // A publication without the live document keeps it at the end of the order: with A live,
        // publishing B and C gives B, C, A.
        if (std::find(orderedIDs.get().begin(), orderedIDs.get().end(), *live) == orderedIDs.get().end()) {
            auto withLive = orderedIDs.get();
            withLive.push_back(*live);
            orderedIDs.set(std::move(withLive));
        }
        return;
    }
    // Rotation has no pin: a republished live document stays live on its new snapshot with the
    // revision unchanged, and only a dropped one ends here.
    if (live && !entry(*live) && rotatesWithLiveDirection.get()) {
        activeDocumentID.set(std::nullopt);
        rotatesWithLiveDirection.set(false);
        revision.set(revision.get() + 1);
    }
}

void CraftLiveRuntime::deactivate()
{
    // With nothing live, not even the rotation flag or the revision changes.
    if (!activeDocumentID.get()) return;
    revision.set(revision.get() + 1);
    activeDocumentID.set(std::nullopt);
    previousActiveDocumentID.set(std::nullopt);
    canReturnToPrevious.set(false);
    rotatesWithLiveDirection.set(false);
}

void CraftLiveRuntime::advanceRotation()
{
    const auto& order = orderedIDs.get();
    if (!rotatesWithLiveDirection.get() || order.size() <= 1) return;
    ptrdiff_t index = -1;
    if (const auto& live = activeDocumentID.get()) {
        const auto found = std::find(order.begin(), order.end(), *live);
        if (found != order.end()) index = found - order.begin();
    }
    // An index of -1 leads to the first document; with three ids, index 2 gives 3 % 3 = 0 and
    // wraps.
    activeDocumentID.set(order[size_t(index + 1) % order.size()]);
    revision.set(revision.get() + 1);
}

CraftLiveRuntime::SnapshotPointer CraftLiveRuntime::activeSnapshot() const
{
    const auto& live = activeDocumentID.get();
    return live ? entry(*live) : nullptr;
}

CraftLiveRuntime::SnapshotPointer CraftLiveRuntime::upcomingSnapshot() const
{
    const auto& order = orderedIDs.get();
    const auto& live = activeDocumentID.get();
    // The step here must stay the same as in advanceRotation(), or the wrong document is
    // announced.
    if (!rotatesWithLiveDirection.get() || order.size() <= 1 || !live) return nullptr;
    const auto found = std::find(order.begin(), order.end(), *live);
    if (found == order.end()) return nullptr;
    return entry(order[size_t(found - order.begin() + 1) % order.size()]);
}

} // namespace velorama
