/*
 * Turns the sheet's controls into calls on the session, its live set and its automation director,
 * and builds the texts and rows the sheet shows from their current values. An order edit goes to
 * the live set first and then cancels the pending cue. Switching a world on or off and choosing an
 * interval or direction go through the session.
 */
#include "app/workspace/DirectRotationViewModel.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "platform/LocalizedNumber.h"
#include "platform/Localization.h"
#include "session/AutomationDirector.h"
#include "session/LiveSetController.h"
#include "session/PerformanceSession.h"

#include <algorithm>

namespace velorama::ui {

std::string DirectRotationViewModel::countText(std::string_view english, int64_t number)
{
    return localizedWithNumber(english, number);
}

DirectRotationViewModel::DirectRotationViewModel(PerformanceSession& session) : session_(session) {}

AutoStyle DirectRotationViewModel::autoStyle() const { return session_.interface().autoStyle.get(); }

void DirectRotationViewModel::setAutoStyle(AutoStyle style) { session_.setAutoStyle(style); }

std::string DirectRotationViewModel::intervalTitle(int64_t seconds) { return countText("%lld seconds", seconds); }

std::optional<int64_t> DirectRotationViewModel::selectedInterval() const
{
    const int64_t seconds = session_.autoChangeIntervalSeconds();
    // A session interval of 45 is not among the choices and gives none, so no choice is shown as
    // selected; 90 is returned as it is.
    if (std::find(intervalChoices.begin(), intervalChoices.end(), seconds) == intervalChoices.end()) return std::nullopt;
    return seconds;
}

void DirectRotationViewModel::chooseInterval(int64_t seconds) { session_.applyAutoChangeInterval(seconds); }

std::vector<DirectRotationViewModel::Row> DirectRotationViewModel::rows() const
{
    const LiveSetController& liveSet = session_.liveSet();
    std::vector<Row> rows;
    for (const auto& world : liveSet.orderedVisualSystemIDs.get()) {
        const VisualSystemDescriptor* descriptor = VisualSystemCatalog::descriptor(world);
        rows.push_back(Row{world, descriptor ? descriptor->displayName : world.rawValue(), liveSet.isActive(world)});
    }
    return rows;
}

void DirectRotationViewModel::setEnabled(const VisualSystemID& world, bool enabled)
{
    // Unlike the order edits, this goes to the session, not straight to the live set, and cancels
    // no cue here.
    session_.setVisualSystemEnabled(world, enabled);
}

void DirectRotationViewModel::cancelPendingCue() { session_.automationDirector().cancelPendingCue(); }

void DirectRotationViewModel::moveEarlier(const VisualSystemID& world)
{
    session_.liveSet().moveUp(world);
    cancelPendingCue();
}

void DirectRotationViewModel::moveLater(const VisualSystemID& world)
{
    session_.liveSet().moveDown(world);
    cancelPendingCue();
}

void DirectRotationViewModel::drag(const VisualSystemID& world, size_t destination)
{
    LiveSetController& liveSet = session_.liveSet();
    // A copy: the positions refer to the order before the move, and the references passed to
    // move() stay valid while the live set rearranges its own list.
    const std::vector<VisualSystemID> order = liveSet.orderedVisualSystemIDs.get();
    const auto found = std::find(order.begin(), order.end(), world);
    if (found != order.end()) {
        // In A B C D, B has source 1: destinations 1 and 2 change nothing, and 3 places it before
        // D, giving A C B D.
        const size_t source = size_t(found - order.begin());
        // Onto itself or just below itself: the world stays where it is.
        if (destination != source && destination != source + 1) {
            // Destination 4 in A B C D puts B before D, then below it: A C D B. The last world
            // dropped at the end never gets here, as its source + 1 is already the count.
            if (destination >= order.size()) {
                // move places before a world; the end is before the last world, then one down.
                liveSet.move(world, order.back());
                liveSet.moveDown(world);
            } else {
                liveSet.move(world, order[destination]);
            }
        }
    }
    cancelPendingCue();
}

void DirectRotationViewModel::restoreDefault()
{
    // The reset comes first, so the calls after it run against the restored set.
    session_.liveSet().reset();
    cancelPendingCue();
    session_.revalidateQueuedNextVisual();
    session_.clearPendingLiveSetRetirement();
}

// Counts the rotation, whereas rows() lists the full order, including worlds switched off.
size_t DirectRotationViewModel::enabledCount() const { return session_.liveSet().rotation().size(); }

std::string DirectRotationViewModel::enabledCountText() const
{
    return countText("%lld worlds enabled", static_cast<int64_t>(enabledCount()));
}

} // namespace velorama::ui
