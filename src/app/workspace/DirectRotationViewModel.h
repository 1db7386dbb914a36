#pragma once

// The rules of the "Edit rotation" sheet. It keeps nothing of its own: every
// value is read from the session and its live set when asked, and every
// change is applied at once. Each edit of the order (up, down, drag, no-op
// moves included) drops the automation's planned change, so the next
// automatic change is chosen from the edited rotation.
//
// Main thread only. The session must outlive the model.

#include "model/catalog/VisualSystemID.h"
#include "model/performance/AutoStyle.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorama {
class PerformanceSession;
}

namespace velorama::ui {

class DirectRotationViewModel {
public:
    static constexpr std::array<int64_t, 7> intervalChoices{30, 60, 90, 120, 180, 240, 300};

    explicit DirectRotationViewModel(PerformanceSession& session);

    AutoStyle autoStyle() const;
    void setAutoStyle(AutoStyle style);

    // "%lld seconds" with the number put in.
    static std::string intervalTitle(int64_t seconds);
    // The session's interval when it is one of the choices; none otherwise.
    std::optional<int64_t> selectedInterval() const;
    void chooseInterval(int64_t seconds);

    struct Row {
        VisualSystemID world;
        // The catalogue's name, or the raw identifier for a world it does not describe.
        std::string title;
        bool enabled = false;
    };
    // Every world of the live set in show order, taking part or not.
    std::vector<Row> rows() const;
    // Refused by the session for the last world taking part; the toggle then stays on.
    void setEnabled(const VisualSystemID& world, bool enabled);

    void moveEarlier(const VisualSystemID& world);
    void moveLater(const VisualSystemID& world);
    // Moves the world to `destination`, a position of the full order counted
    // before the move (0 … count; count is the end).
    void drag(const VisualSystemID& world, size_t destination);

    // Catalogue order, every world on, presets cleared; the planned change and
    // a planned retirement of the active world forgotten.
    void restoreDefault();

    size_t enabledCount() const;
    // "%lld worlds enabled" with the count put in.
    std::string enabledCountText() const;

    // `english` from the string table with its one "%lld" replaced by the
    // number. A translation is outside text: one with any other conversion,
    // or not exactly one "%lld", gives way to `english`.
    static std::string countText(std::string_view english, int64_t number);

private:
    void cancelPendingCue();

    PerformanceSession& session_;
};

} // namespace velorama::ui
