/*
 * Turns the output's workload state into the texts and flags that the performance mode controls
 * show, and passes their clicks on. The mode is read first and decides which optional parts of the
 * snapshot get filled. Nothing is cached here, so the controller and its output hold all the
 * state, and the controller must outlive this object.
 */
#include "app/workspace/DirectPerformanceModeViewModel.h"

#include "output/ProfessionalOutputController.h"
#include "platform/Localization.h"
#include "session/DirectPerformanceController.h"

namespace velorama::ui {

DirectPerformanceModeViewModel::Content DirectPerformanceModeViewModel::content() const
{
    const ProfessionalOutputController& output = performance_.output();
    Content content;
    content.sharing = output.workloadMode() == RenderingWorkloadMode::sharedLaptop;
    // Dedicated mode ends here: both optionals stay empty, and the compact form gets no note
    // either.
    if (!content.sharing) {
        content.showsDedicatedNote = !compact_;
        return content;
    }
    const int level = output.workloadLevel();
    // Levels 0 to 2 leave "More headroom" enabled; level 3 disables it.
    content.headroom = Headroom{headroomText(output.resolvedInternalHeight(), output.targetFrameRate()),
                                level < highestWorkloadLevel, headroomExplanation(output.workloadReason())};
    if (!compact_) content.sharingDetails = SharingDetails{output.laptopPreviewRefresh(), level >= 1};
    return content;
}

void DirectPerformanceModeViewModel::setSharing(bool on)
{
    performance_.setWorkloadMode(on ? RenderingWorkloadMode::sharedLaptop : RenderingWorkloadMode::dedicated);
}

void DirectPerformanceModeViewModel::askForMoreHeadroom() { performance_.restoreSharedLaptopDefaults(); }

void DirectPerformanceModeViewModel::chooseLaptopPreview(LaptopPreviewRefresh refresh)
{
    performance_.setLaptopPreviewRefresh(refresh);
}

void DirectPerformanceModeViewModel::resetHeadroom()
{
    // The budget is reset first, so that the publication and the scheduler update that follow come
    // after the change and not before it.
    ProfessionalOutputController& output = performance_.output();
    output.resetWorkloadBudget();
    output.publishWorkloadBudget();
    output.updateFrameScheduler();
}

std::string DirectPerformanceModeViewModel::headroomText(int internalHeight, int framesPerSecond)
{
    // A height of 1080 at 30 frames gives "1080p · 30 FPS"; this text isn't localized.
    return std::to_string(internalHeight) + "p \u00B7 " + std::to_string(framesPerSecond) + " FPS";
}

std::string DirectPerformanceModeViewModel::headroomExplanation(RenderingWorkloadBudget::Reason reason)
{
    using R = RenderingWorkloadBudget::Reason;
    // There is no default label, so a compiler that checks enum switches can point out a new
    // reason. The three reasons that break share the sustained-load text below.
    switch (reason) {
    case R::manual: return localized("Your extra headroom stays in place for this session, until reset.");
    case R::heat: return localized("Extra headroom for temperature. Recovers gradually after pressure falls.");
    case R::memory: return localized("Extra headroom for memory pressure. Unused world resources were released.");
    case R::lowPower: return localized("Extra headroom for the low-power profile.");
    case R::normal:
    case R::shared:
    case R::load: break;
    }
    return localized("Extra headroom for sustained rendering load. Recovers gradually when comfortable.");
}

std::string DirectPerformanceModeViewModel::sharingSummary()
{
    return localizedKey("direct.rendering.sharingSummary",
                        "Velorama renders at a lower internal height and frame rate, so DJ software and other "
                        "demanding apps keep their share of this computer.");
}

std::string DirectPerformanceModeViewModel::laptopPreviewTitle(LaptopPreviewRefresh refresh)
{
    // Any value other than paused reads as the lightweight title.
    return refresh == LaptopPreviewRefresh::paused ? localized("Paused") : localized("Lightweight \u00B7 2 FPS");
}

} // namespace velorama::ui
