#pragma once

// What the performance mode view shows and does, read afresh from the output
// on every call: the sharing switch, and while the laptop is shared the
// headroom row (internal height and frame rate, "More headroom" up to level
// 3); the full form adds the summary, the laptop preview choice and "Reset
// headroom" once headroom was added, or a note in dedicated mode. Every
// action goes to the performance controller or, for the reset, the output.
// Main thread only.

#include "rendering/RenderingSettingsEnums.h"
#include "rendering/RenderingWorkloadBudget.h"

#include <optional>
#include <string>

namespace velorama {
class DirectPerformanceController;
}

namespace velorama::ui {

class DirectPerformanceModeViewModel {
public:
    static constexpr int highestWorkloadLevel = 3;

    struct Headroom {
        std::string text;          // "1080p · 30 FPS"
        bool canAskForMore = true;   // false at the highest level
        std::string explanation;   // why headroom was added; the button's tooltip
    };
    // The full form's part while sharing.
    struct SharingDetails {
        LaptopPreviewRefresh laptopPreview = LaptopPreviewRefresh::lightweight;
        bool showsReset = false;   // from level 1 up, with the explanation below it
    };
    struct Content {
        bool sharing = false;
        std::optional<Headroom> headroom;             // while sharing
        std::optional<SharingDetails> sharingDetails;   // full form while sharing
        bool showsDedicatedNote = false;              // full form in dedicated mode
    };

    DirectPerformanceModeViewModel(DirectPerformanceController& performance, bool compact)
        : performance_(performance), compact_(compact)
    {
    }

    Content content() const;
    bool isCompact() const { return compact_; }

    // The sharing switch: sharedLaptop when on, dedicated when off.
    void setSharing(bool on);
    void askForMoreHeadroom();
    void chooseLaptopPreview(LaptopPreviewRefresh refresh);
    // Budget reset, then publication, then the frame scheduler.
    void resetHeadroom();

    static std::string headroomText(int internalHeight, int framesPerSecond);
    static std::string headroomExplanation(RenderingWorkloadBudget::Reason reason);
    static std::string sharingSummary();
    static std::string laptopPreviewTitle(LaptopPreviewRefresh refresh);

private:
    DirectPerformanceController& performance_;
    bool compact_;
};

} // namespace velorama::ui
