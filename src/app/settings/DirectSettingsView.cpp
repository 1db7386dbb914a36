/*
 * Draws the settings pages with ImGui, anew in each frame, from values read out of the view model.
 * A row of tabs picks the page, and the page is built from titled cards whose controls hand a
 * change straight back to the model. Little is kept here between frames: the performance view and
 * the advanced rendering controls live on, while the selected tab and the open state of the
 * advanced part belong to the model. Widgets are also reported to WidgetProbe right after they are
 * drawn, since it records the last item.
 */
#include "app/settings/DirectSettingsView.h"

#include "app/workspace/DirectRenderingStatusView.h"
#include "app/workspace/PanelText.h"
#include "platform/Localization.h"
#include "session/DirectPerformanceController.h"
#include "ui/DirectTheme.h"
#include "ui/SystemSymbol.h"
#include "ui/WidgetProbe.h"

#include <imgui.h>

#include <algorithm>
#include <string>

namespace velorama::ui {

namespace {

constexpr float kTabHeight = 52;
// Also subtracted from the width of controls that fill a row: the available width runs to the
// card's outer edge, so without it they would touch the border.
constexpr float kCardPadding = 12;

// A text run drawn as given, recorded for the layout check.
void text(const std::string& run)
{
    // Passing the end pointer draws the run at its full length, and no format is parsed, so a
    // percent sign appears as it is.
    ImGui::TextUnformatted(run.c_str(), run.c_str() + run.size());
    WidgetProbe::recordLastText(run);
}

// A section: its header (none when empty) above a raised card holding what `body` draws.
template <class Body> void section(const std::string& header, Body body)
{
    if (!header.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, SystemColor::secondaryText);
        text(header);
        ImGui::PopStyleColor();
    }

    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The card's height is known only after the body is drawn, yet its background must lie
    // beneath. So the body goes into channel 1 first, the rectangle into channel 0 afterwards, and
    // the merge puts them in that order. Such a split cannot be nested on one draw list, so a body
    // must not call section itself.
    draw->ChannelsSplit(2);
    draw->ChannelsSetCurrent(1);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float cardWidth = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorScreenPos({start.x + kCardPadding, start.y + kCardPadding});
    ImGui::BeginGroup();
    // The wrap position is counted from the window, not the screen. The cursor already stands one
    // padding inside the card, so a card 400 wide wraps 376 further on and keeps 12 free at the
    // right.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + cardWidth - 2 * kCardPadding);
    // Half the card is the default width for controls in the body that set none of their own.
    ImGui::PushItemWidth(cardWidth * 0.5f);
    body();
    ImGui::PopItemWidth();
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    // After EndGroup the last item is the whole group, so its lower edge is where the body ended,
    // however many widgets it drew.
    const ImVec2 end{start.x + cardWidth, ImGui::GetItemRectMax().y + kCardPadding};
    draw->ChannelsSetCurrent(0);
    draw->AddRectFilled(start, end, ImGui::ColorConvertFloat4ToU32(DirectTheme::card), 8.0f);
    draw->ChannelsMerge();
    ImGui::SetCursorScreenPos({start.x, end.y});
    // Moving the cursor alone does not claim space. This item makes the page count the card in its
    // scroll height and leaves a gap of 14 before the next one.
    ImGui::Dummy({cardWidth, 14});
}

void caption(const std::string& run, const ImVec4& color = SystemColor::secondaryText)
{
    panelText(DirectTheme::Font::callout, run, color);
    WidgetProbe::recordLastText(run);
}

// Returns the value after this frame's click, if there was one. changed is overwritten on each
// call and callers share one variable between toggles, so it must be read before the next toggle
// is drawn.
bool toggle(const std::string& title, const char* identifier, bool value, bool& changed)
{
    // ImGui takes the ID from the part after the three hashes only, so a translated title can
    // change without the checkbox becoming another widget.
    const std::string label = title + "###" + identifier;
    changed = ImGui::Checkbox(label.c_str(), &value);
    WidgetProbe::recordLastItem(identifier);
    return value;
}

} // namespace

DirectSettingsView::DirectSettingsView(DirectWorkspace& workspace, DirectSettingsServices services)
    : model_(workspace, std::move(services))
{
}

void DirectSettingsView::draw()
{
    // The tab view keeps its size; a larger window centres it.
    const ImVec2 region = ImGui::GetContentRegionAvail();
    const ImVec2 origin = ImGui::GetCursorPos();
    // Half the spare space goes before the view: a region 100 wider than the view shifts it by 50.
    // In a smaller region the difference is negative, so it is held at zero and the child below
    // shrinks instead.
    ImGui::SetCursorPos({origin.x + std::max(0.0f, (region.x - width) * 0.5f),
                         origin.y + std::max(0.0f, (region.y - height) * 0.5f)});
    ImGui::PushStyleColor(ImGuiCol_CheckMark, DirectTheme::accent);
    ImGui::PushStyleColor(ImGuiCol_SliderGrab, DirectTheme::accent);
    ImGui::PushStyleColor(ImGuiCol_SliderGrabActive, DirectTheme::accentHighlight);
    ImGui::PushStyleColor(ImGuiCol_Header, ImVec4{DirectTheme::accent.x, DirectTheme::accent.y, DirectTheme::accent.z, 0.35f});
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4{DirectTheme::accent.x, DirectTheme::accent.y, DirectTheme::accent.z, 0.45f});
    // The outer child does not scroll, so the tabs stay in place while the page inside it scrolls.
    // EndChild is due for both, whatever BeginChild returns.
    ImGui::BeginChild("direct.settings", {std::min(width, region.x), std::min(height, region.y)}, false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    drawTabs();
    ImGui::BeginChild("direct.settings.page", {0, 0}, false);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, 8});
    switch (model_.tab()) {
    case DirectSettingsViewModel::Tab::general: drawGeneral(); break;
    case DirectSettingsViewModel::Tab::audio: drawAudio(); break;
    case DirectSettingsViewModel::Tab::display: drawDisplay(); break;
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ImGui::EndChild();
    // Must match the five colours pushed above; a colour added there needs this count raised.
    ImGui::PopStyleColor(5);
}

// Draws each tab as an empty selectable for the click area, then paints the symbol and title over
// it by moving the cursor. The item spacing is zero meanwhile, so the tabs touch.
void DirectSettingsView::drawTabs()
{
    constexpr float tabWidth = 84;
    const float total = tabWidth * float(std::size(DirectSettingsViewModel::tabs));
    // Centres the row: three tabs of 84 make 252, which in a width of 600 starts at 174. A
    // narrower window starts it at the left edge.
    ImGui::SetCursorPosX(std::max(0.0f, (ImGui::GetContentRegionAvail().x - total) * 0.5f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0});
    float bottom = ImGui::GetCursorScreenPos().y + kTabHeight;
    for (const auto tab : DirectSettingsViewModel::tabs) {
        const std::string title = DirectSettingsViewModel::title(tab);
        const std::string identifier = std::string("direct.settings.") + title;
        // All tabs use the same hidden label, so the pushed tab value is what gives each its own
        // ID.
        ImGui::PushID(int(tab));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const bool selected = model_.tab() == tab;
        // A click on the tab already shown does not reach the model.
        if (ImGui::Selectable("##tab", selected, 0, {tabWidth, kTabHeight}) && !selected) model_.selectTab(tab);
        WidgetProbe::recordLastItem(identifier.c_str());
        // Taken before the cursor moves for the symbol, because this is the position below the
        // selectable where the row ends.
        const ImVec2 after = ImGui::GetCursorScreenPos();
        constexpr float iconSize = 22;
        // The symbol starts (84 - 22) / 2 = 31 from the tab's left edge. It ends 28 below the top,
        // and the title starts at 30.
        ImGui::SetCursorScreenPos({at.x + (tabWidth - iconSize) * 0.5f, at.y + 6});
        ImGui::PushStyleColor(ImGuiCol_Text, selected ? DirectTheme::accent : SystemColor::primaryText);
        SystemSymbol(DirectSettingsViewModel::symbol(tab), iconSize);
        const float textWidth = ImGui::CalcTextSize(title.c_str()).x;
        ImGui::SetCursorScreenPos({at.x + (tabWidth - textWidth) * 0.5f, at.y + 8 + iconSize});
        ImGui::TextUnformatted(title.c_str());
        ImGui::PopStyleColor();
        // The next tab sits beside this one, not below it.
        ImGui::SetCursorScreenPos({at.x + tabWidth, at.y});
        bottom = after.y;
        ImGui::PopID();
    }
    ImGui::SetCursorScreenPos({ImGui::GetWindowPos().x, bottom});
    // An item after the cursor jump makes ImGui accept the new position as part of the content.
    ImGui::Dummy({0, 0});
    ImGui::PopStyleVar();
    ImGui::Separator();
    ImGui::Spacing();
}

void DirectSettingsView::drawGeneral()
{
    bool changed = false;
    if (DirectPerformanceController* performance = model_.performance()) {
        // Created on the first frame that has a performance controller and kept, so it is not
        // rebuilt in each frame.
        if (!performanceView_) performanceView_ = std::make_unique<DirectPerformanceModeView>(*performance, false);
        section(localized("Performance"), [&] { performanceView_->draw(); });
    }
    section(localized("Playback"), [&] {
        const bool autoplay =
            toggle(localized("Play radio automatically on launch"), "direct.autoplay", model_.autoplay(), changed);
        if (changed) model_.setAutoplay(autoplay);
        caption(DirectSettingsViewModel::playbackCaption());
    });
    section(localized("Accessibility"), [&] {
        const bool reduce =
            toggle(localized("Reduce motion in controls"), "direct.reduceMotion", model_.reduceMotion(), changed);
        if (changed) model_.setReduceMotion(reduce);
        caption(DirectSettingsViewModel::reduceMotionCaption());
        if (model_.hasFlashSafety()) {
            const bool safety =
                toggle(localized("Limit intense flashes"), "direct.flashSafety", model_.flashSafety(), changed);
            if (changed) model_.setFlashSafety(safety);
        }
    });
    section(localized("Updates"), [&] {
        const bool configured = model_.updatesConfigured();
        // Without configured updates the button stays visible but cannot be pressed, and the
        // caption below it appears.
        ImGui::BeginDisabled(!configured);
        const std::string label = localized("Check for Updates…") + "###direct.checkForUpdates";
        if (ImGui::Button(label.c_str())) model_.checkForUpdates();
        ImGui::EndDisabled();
        WidgetProbe::recordLastItem("direct.checkForUpdates");
        if (!configured) caption(DirectSettingsViewModel::updatesCaption());
    });
    section(localized("Privacy"), [&] {
        const bool sharing = toggle(localized("Share anonymous usage statistics"), "direct.shareAnonymousUsage",
                                    model_.sharesUsage(), changed);
        if (changed) model_.setSharesUsage(sharing);
        caption(DirectSettingsViewModel::usageCaption());
        if (model_.hasPrivacyPolicy()) {
            ImGui::PushStyleColor(ImGuiCol_Text, DirectTheme::accent);
            const std::string label = localized("Privacy Policy") + "###direct.privacyPolicy";
            // A selectable would otherwise take the whole row. The width is measured with the
            // hidden part of the label left out, so only the words themselves can be clicked.
            if (ImGui::Selectable(label.c_str(), false, 0, {ImGui::CalcTextSize(label.c_str(), nullptr, true).x, 0}))
                model_.openPrivacyPolicy();
            ImGui::PopStyleColor();
            WidgetProbe::recordLastItem("direct.privacyPolicy");
        }
    });
    if (const auto& issue = model_.preferencesIssue()) {
        section(localized("Preferences"), [&] { caption(*issue, SystemColor::red); });
        WidgetProbe::recordLastItem("direct.preferencesIssue");
    }
}

void DirectSettingsView::drawAudio()
{
    bool changed = false;
    section(localized("Radio"), [&] {
        const bool recovery = toggle(localized("Try another station if playback fails"), "direct.automaticRecovery",
                                     model_.automaticRecovery(), changed);
        if (changed) model_.setAutomaticRecovery(recovery);

        const auto rows = model_.outputRows();
        const std::string selected = model_.selectedOutput();
        // The selected output may be missing from the rows. current is then the end iterator, the
        // preview is empty and no row is marked.
        const auto current = std::find_if(rows.begin(), rows.end(),
                                          [&](const DirectSettingsViewModel::OutputRow& row) { return row.value == selected; });
        ImGui::AlignTextToFramePadding();
        text(localized("Radio output"));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - kCardPadding);
        // The preview is drawn as given; only the rows need their texts kept out of the label.
        if (ImGui::BeginCombo("##direct.radioOutput", current == rows.end() ? "" : current->title.c_str())) {
            for (size_t i = 0; i < rows.size(); ++i) {
                // The rows share one hidden label, so the index keeps their IDs apart even when
                // two titles are equal.
                ImGui::PushID(int(i));
                const bool isSelected = rows.begin() + ptrdiff_t(i) == current;
                if (ImGui::Selectable("##row", isSelected)) model_.chooseOutput(rows[i].value);
                // The offset goes back to the left of the row just drawn, so the title lies over
                // the selectable instead of after it.
                ImGui::SameLine(ImGui::GetStyle().ItemInnerSpacing.x);
                ImGui::TextUnformatted(rows[i].title.c_str(), rows[i].title.c_str() + rows[i].title.size());
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        WidgetProbe::recordLastItem("direct.radioOutput");
        caption(DirectSettingsViewModel::outputCaption());
        if (const auto& issue = model_.playbackIssue()) caption(*issue, SystemColor::red);
    });
    section(localized("Input analysis"), [&] {
        const bool autoLevel = toggle(localized("Auto Level"), "direct.autoLevel", model_.autoLevel(), changed);
        if (changed) model_.setAutoLevel(autoLevel);

        ImGui::AlignTextToFramePadding();
        text(localized("Gain"));
        ImGui::SameLine();
        // The slider works on a copy in float; the model is told only in a frame where the slider
        // changes it. Its own number is switched off by the empty format, because the text beside
        // it shows the value.
        float gain = float(model_.gain());
        // Leaves 90 free at the right, 30 of it for the number column below.
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 30 - 60);
        if (ImGui::SliderFloat("##direct.analysisGain", &gain, float(DirectSettingsViewModel::minimumGain),
                               float(DirectSettingsViewModel::maximumGain), "", ImGuiSliderFlags_NoRoundToFormat))
            model_.setGain(gain);
        WidgetProbe::recordLastItem("direct.analysisGain");
        ImGui::SameLine();
        const std::string number = model_.gainText();
        ImGui::PushFont(DirectTheme::font(DirectTheme::Font::mono));
        const ImVec2 at = ImGui::GetCursorPos();
        const float numberWidth = ImGui::CalcTextSize(number.c_str()).x;
        // Aligns the number to the right of its column: one 18 wide starts 12 in. A number wider
        // than 30 starts at the column's left edge.
        ImGui::SetCursorPosX(at.x + std::max(0.0f, 30 - numberWidth));
        text(number);
        ImGui::PopFont();
        // The unit is placed from the column and not from the number, so it does not move as
        // digits come and go.
        ImGui::SameLine(at.x + 30 + ImGui::GetStyle().ItemSpacing.x);
        text(localized("dB"));

        caption(DirectSettingsViewModel::gainCaption());
        const std::string reset = localized("Use recommended analysis settings") + "###direct.recommendedAnalysis";
        if (ImGui::Button(reset.c_str())) model_.useRecommendedAnalysis();
        WidgetProbe::recordLastItem("direct.recommendedAnalysis");
    });
}

void DirectSettingsView::drawDisplay()
{
    bool changed = false;
    section(localized("Timing"), [&] {
        ImGui::BeginDisabled(!model_.radioDelayEnabled());
        ImGui::AlignTextToFramePadding();
        text(localized("Radio audio delay"));
        ImGui::SameLine();
        // Room kept at the right of the slider for the delay text.
        constexpr float numberWidth = 64;
        float delay = float(model_.radioDelay());
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - numberWidth - kCardPadding);
        if (ImGui::SliderFloat("##direct.radioDelay", &delay, 0.0f, float(DirectSettingsViewModel::maximumRadioDelay),
                               "", ImGuiSliderFlags_NoRoundToFormat))
            model_.setRadioDelay(delay);
        WidgetProbe::recordLastItem("direct.radioDelay");
        ImGui::SameLine();
        ImGui::PushFont(DirectTheme::font(DirectTheme::Font::mono));
        text(model_.radioDelayText());
        ImGui::PopFont();
        ImGui::EndDisabled();
        caption(DirectSettingsViewModel::radioDelayCaption());
    });
    // Without rendering the page ends after the timing card. The dereference below relies on
    // hasRendering being true only when there is a controller.
    if (!model_.hasRendering()) return;
    DirectPerformanceController& performance = *model_.performance();

    if (model_.sharing()) {
        section("", [&] {
            ImGui::PushFont(DirectTheme::font(DirectTheme::Font::headline));
            const float size = ImGui::GetTextLineHeight();
            SystemSymbol("leaf", size);
            ImGui::SameLine();
            text(localized("Sharing this laptop"));
            ImGui::PopFont();
            caption(DirectSettingsViewModel::sharingRecommendation());
            const std::string label =
                DirectSettingsViewModel::useRecommendedRenderingTitle() + "###direct.recommendedRendering";
            if (ImGui::Button(label.c_str())) model_.useRecommendedRendering();
            WidgetProbe::recordLastItem("direct.recommendedRendering");
        });
    }

    // Read after the button above, so that its effect can already show here. The Picture controls
    // and the Rendering card share this one copy, so a change made in Picture reaches that card in
    // the next frame.
    const DisplayRenderingSettings settings = model_.renderingSettings();
    section(localized("Picture"), [&] {
        const std::string current = DirectSettingsViewModel::motionTitle(settings.motion);
        ImGui::AlignTextToFramePadding();
        text(localized("Motion"));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - kCardPadding);
        if (ImGui::BeginCombo("##direct.motion", current.c_str())) {
            for (const auto motion : allDisplayMotionRenderings) {
                ImGui::PushID(int(motion));
                const bool isSelected = motion == settings.motion;
                // Choosing the motion already in use is not passed on to the model.
                if (ImGui::Selectable("##row", isSelected) && !isSelected) model_.setMotion(motion);
                ImGui::SameLine(ImGui::GetStyle().ItemInnerSpacing.x);
                const std::string title = DirectSettingsViewModel::motionTitle(motion);
                ImGui::TextUnformatted(title.c_str(), title.c_str() + title.size());
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        WidgetProbe::recordLastItem("direct.motion");
        const bool hdr = toggle(localized("HDR when supported"), "direct.hdr", settings.hdrEnabled, changed);
        if (changed) model_.setHdrEnabled(hdr);
        const bool protect =
            toggle(localized("Protect performance"), "direct.protectPerformance", settings.protectPerformance, changed);
        if (changed) model_.setProtectPerformance(protect);
        caption(model_.renderingSummary());
    });
    section(localized("Rendering"), [&] {
        // The status view is made and dropped within the frame, so it carries nothing over to the
        // next one.
        DirectRenderingStatusView(performance.output(), settings, model_.sharing()).draw();
    });

    // The model owns the open state: it is forced onto the node before drawing, and the result,
    // with a click of this frame applied, is stored back. Dropping either half would make the two
    // disagree.
    ImGui::SetNextItemOpen(model_.advancedDisplay);
    const std::string advanced = localized("Advanced rendering") + "###direct.advancedRendering";
    // With this flag an open node pushes nothing, so no TreePop follows.
    model_.advancedDisplay = ImGui::TreeNodeEx(advanced.c_str(), ImGuiTreeNodeFlags_NoTreePushOnOpen);
    WidgetProbe::recordLastItem("direct.advancedRendering");
    if (model_.advancedDisplay) {
        const DisplayRenderingControlsModel controls(model_.renderingControlsInputs());
        // Hands over section as the way to frame a group, so the advanced controls get the same
        // cards as the rest of the page. This runs outside other sections, as the draw list split
        // demands.
        renderingControls_.draw(controls, [](const std::string& header, const std::function<void()>& body) {
            section(header, body);
        });
    }
}

} // namespace velorama::ui
