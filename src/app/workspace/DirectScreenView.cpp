/*
 * Draws the screen pane and routes its controls to the audience display, the workspace's settings
 * tab and the two service callbacks. Each draw() reads the choice, the presentation state and the
 * resolved screen afresh; the list of displays comes from screens_, which the constructor fills
 * and display events replace. The audience display may be null: the getters then return defaults,
 * the actions do nothing, and the picker and presentation button are disabled.
 */
#include "app/workspace/DirectScreenView.h"

#include "app/coordinator/AppCoordinator.h"
#include "app/coordinator/DirectWorkspace.h"
#include "app/workspace/PanelText.h"
#include "platform/Localization.h"
#include "platform/window/DisplayIdentity.h"
#include "platform/window/ScreenProvider.h"
#include "platform/window/SdlEventPump.h"
#include "ui/DirectTheme.h"
#include "ui/SystemSymbol.h"
#include "ui/WidgetProbe.h"

#include <imgui.h>

#include <algorithm>

namespace velorama::ui {

namespace {

constexpr float kPadding = 18;

void text(const std::string& run)
{
    // Drawn unformatted, so a percent sign in a translation or display name is plain text. The
    // probe call must follow at once, because it records the last text drawn.
    ImGui::TextUnformatted(run.c_str(), run.c_str() + run.size());
    WidgetProbe::recordLastText(run);
}

// An icon and a title side by side, centred in a button of `size`.
bool iconButton(const char* identifier, const char* symbol, const std::string& title, ImVec2 size)
{
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The "##" label gives the button an ID but no visible text; the icon and title are painted
    // over it below.
    const bool pressed = ImGui::Button((std::string("##") + identifier).c_str(), size);
    // Recorded before the icon and title are drawn, while the button is still the last item.
    WidgetProbe::recordLastItem(identifier);
    const ImVec2 after = ImGui::GetCursorScreenPos();
    const float iconSize = ImGui::GetTextLineHeight();
    const float titleWidth = ImGui::CalcTextSize(title.c_str(), title.c_str() + title.size()).x;
    // With a width of 200, a line height of 16 and a title 60 wide, the total is 82 and the icon
    // starts 59 in. A title 300 wide caps the total at 192, and the icon starts at the minimum of
    // 4.
    const float total = std::min(size.x - 8, iconSize + 6 + titleWidth);
    const float left = at.x + std::max(4.0f, (size.x - total) * 0.5f);
    const float top = at.y + (size.y - iconSize) * 0.5f;
    ImGui::SetCursorScreenPos({left, top});
    SystemSymbol(symbol, iconSize);
    ImGui::SetCursorScreenPos({left + iconSize + 6, top});
    // A title too long for the button is cut 4 short of its right edge instead of running over its
    // neighbours.
    ImGui::PushClipRect({at.x, at.y}, {at.x + size.x - 4, at.y + size.y}, true);
    ImGui::TextUnformatted(title.c_str(), title.c_str() + title.size());
    ImGui::PopClipRect();
    // Back to where the button left the cursor, so the next widget follows the button and not the
    // title drawn inside it.
    ImGui::SetCursorScreenPos(after);
    return pressed;
}

} // namespace

DirectScreenView::DirectScreenView(DirectWorkspace& workspace, DirectScreenViewServices services)
    : workspace_(workspace), audience_(workspace.coordinator().audienceDisplay()), services_(std::move(services))
{
    readScreens();
    // The handler captures this, so the pane must stay at one address while subscribed. The
    // subscription is the last member and so is destroyed before screens_, which the handler
    // writes.
    if (services_.events)
        displayEvents_ = services_.events->addDisplayHandler([this](const SDL_DisplayEvent&) { readScreens(); });
}

void DirectScreenView::readScreens()
{
    screens_ = services_.screens ? services_.screens->screens() : std::vector<Screen>{};
}

std::string DirectScreenView::disconnectedTitle() { return localized("Selected display disconnected"); }

std::vector<DirectScreenView::Row> DirectScreenView::rows() const
{
    std::vector<Row> rows{{localized("Suggested display"), OutputDisplayPreference::automatic()},
                          {localized("Built-in display"), OutputDisplayPreference::builtIn()}};
    // A display preference is stored by UUID, so a screen without one could not be chosen again
    // and gets no row.
    for (const auto& screen : screens_)
        if (screen.displayNumber && screen.displayUUID)
            rows.push_back({screen.name, OutputDisplayPreference::display(*screen.displayUUID)});
    const auto chosen = selection();
    // Keeps a stored choice visible after its display is gone; otherwise the picker would find no
    // matching row and show a blank. The automatic and built-in kinds have their fixed rows above.
    if (chosen.kind == OutputDisplayPreference::Kind::display &&
        std::none_of(rows.begin(), rows.end(), [&](const Row& row) { return row.value == chosen; }))
        rows.push_back({disconnectedTitle(), chosen});
    return rows;
}

OutputDisplayPreference DirectScreenView::selection() const
{
    return audience_ ? audience_->outputDisplayPreference.get() : OutputDisplayPreference::automatic();
}

void DirectScreenView::choose(const OutputDisplayPreference& preference)
{
    if (audience_) audience_->chooseOutputDisplay(preference);
}

bool DirectScreenView::isPresented() const { return audience_ && audience_->isAudienceOutputPresented.get(); }

void DirectScreenView::togglePresentation()
{
    if (audience_) audience_->toggleAudienceOutput();
}

std::optional<Screen> DirectScreenView::audienceScreen() const
{
    return audience_ ? audience_->resolveAudienceScreen() : std::nullopt;
}

void DirectScreenView::openDisplaySettings()
{
    // The tab is set before the window opens, so it comes up on Display, and is left alone when it
    // is already right.
    if (workspace_.settingsTab.get() != DirectWorkspace::SettingsTab::display)
        workspace_.setSettingsTab(DirectWorkspace::SettingsTab::display);
    if (services_.openSettings) services_.openSettings();
}

void DirectScreenView::showCleanPreview()
{
    if (services_.cleanPreview) services_.cleanPreview();
}

void DirectScreenView::draw()
{
    ImGui::BeginChild("direct.screen", {0, 0}, false, ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, kPadding});
    ImGui::SetCursorPos({kPadding, kPadding});
    ImGui::BeginGroup();
    // With 300 available the content is 282 wide. The floor of 40 keeps the width positive when
    // the panel is squeezed.
    const float width = std::max(40.0f, ImGui::GetContentRegionAvail().x - kPadding);
    // The wrap position is an x within the window, not a width, hence the cursor's own x is added.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);

    // The illustration: this computer sending its picture to a display.
    {
        constexpr float laptop = 32, arrow = 20, display = 44, gap = 16;
        // The total is 128, so in a width of 282 the row starts 77 in. The smaller icons are
        // centred on the 44 high display: the laptop 6 down, the arrow 12.
        const float total = laptop + gap + arrow + gap + display;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float left = at.x + std::max(0.0f, (width - total) * 0.5f);
        const float top = at.y + 10;
        ImGui::SetCursorScreenPos({left, top + (display - laptop) * 0.5f});
        SystemSymbol("laptopcomputer", laptop);
        ImGui::SetCursorScreenPos({left + laptop + gap, top + (display - arrow) * 0.5f});
        ImGui::PushStyleColor(ImGuiCol_Text, SystemColor::secondaryText);
        SystemSymbol("arrow.right", arrow);
        ImGui::PopStyleColor();
        ImGui::SetCursorScreenPos({left + laptop + gap + arrow + gap, top});
        SystemSymbol("display", display);
        // The icons were placed by hand, so the cursor returns to the left edge below them, and
        // the empty item gives the group its full width.
        ImGui::SetCursorScreenPos({at.x, top + display + 10});
        ImGui::Dummy({width, 0});
    }

    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::title));
    const std::string title = localized("Fill a screen with your music.");
    ImGui::TextWrapped("%s", title.c_str());
    WidgetProbe::recordLastText(title);
    ImGui::PopFont();
    const std::string intro = localized("Keep controls on this computer and send a clean picture to a connected "
                                        "display, TV or projector.");
    panelText(DirectTheme::Font::callout, intro);
    WidgetProbe::recordLastText(intro);

    // The display picker.
    {
        const auto rows = this->rows();
        const auto chosen = selection();
        // An iterator into the local rows, which stay unchanged through the loop even when
        // choose() alters the preference.
        const auto current = std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.value == chosen; });
        ImGui::AlignTextToFramePadding();
        text(localized("Display"));
        ImGui::SameLine();
        // What the label leaves of the width: a label 50 wide and a spacing of 8 put the cursor at
        // 76, so 58 are used and the combo gets 224 of 282.
        ImGui::SetNextItemWidth(std::max(40.0f, width - (ImGui::GetCursorPosX() - kPadding)));
        ImGui::BeginDisabled(audience_ == nullptr);
        if (ImGui::BeginCombo("##direct.outputDisplay", current == rows.end() ? "" : current->title.c_str())) {
            for (size_t i = 0; i < rows.size(); ++i) {
                // Every row uses the label "##row", and two displays may share a name, so the
                // index keeps their IDs apart.
                ImGui::PushID(int(i));
                const bool isSelected = rows.begin() + ptrdiff_t(i) == current;
                // Picking the row already selected chooses nothing.
                if (ImGui::Selectable("##row", isSelected) && !isSelected) choose(rows[i].value);
                ImGui::SameLine(ImGui::GetStyle().ItemInnerSpacing.x);
                // Drawn apart from the selectable, so a "##" in a display's name is shown and not
                // taken as an ID mark.
                ImGui::TextUnformatted(rows[i].title.c_str(), rows[i].title.c_str() + rows[i].title.size());
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::EndDisabled();
        WidgetProbe::recordLastItem("direct.outputDisplay");
    }

    // The presentation button, filled with the accent.
    {
        // Read once, so the icon and title agree within a frame; a press shows its effect on the
        // next draw.
        const bool presented = isPresented();
        ImGui::PushStyleColor(ImGuiCol_Button, DirectTheme::accent);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, DirectTheme::accentHighlight);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, DirectTheme::accentHighlight);
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4{0, 0, 0, 1});
        ImGui::BeginDisabled(audience_ == nullptr);
        if (iconButton("direct.present", presented ? "stop.fill" : "display",
                       presented ? localized("Stop presentation") : localized("Show on screen"), {width, 34}))
            togglePresentation();
        ImGui::EndDisabled();
        ImGui::PopStyleColor(4);
    }

    // Without a resolved screen the whole name and size line is left out.
    if (const auto screen = audienceScreen()) {
        ImGui::PushFont(DirectTheme::font(DirectTheme::Font::callout));
        const std::string size = displayResolutionText(*screen);
        const float sizeWidth = ImGui::CalcTextSize(size.c_str()).x;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // The name gives way to the size on a narrow panel.
        ImGui::PushClipRect(at, {at.x + std::max(0.0f, width - sizeWidth - 8), at.y + ImGui::GetTextLineHeight()}, true);
        ImGui::TextUnformatted(screen->name.c_str(), screen->name.c_str() + screen->name.size());
        ImGui::PopClipRect();
        // Recorded by hand with the clipped rectangle, as the text item itself may be wider than
        // the part shown.
        WidgetProbe::record("direct.audienceScreen", at, {at.x + std::max(0.0f, width - sizeWidth - 8),
                                                          at.y + ImGui::GetTextLineHeight()});
        ImGui::SameLine(ImGui::GetCursorPosX() + 0);
        ImGui::SetCursorScreenPos({at.x + width - sizeWidth, at.y});
        ImGui::PushStyleColor(ImGuiCol_Text, SystemColor::secondaryText);
        text(size);
        ImGui::PopStyleColor();
        ImGui::PopFont();
    }

    ImGui::Separator();
    // After "###" the ID no longer depends on the translated label, so it stays the same in every
    // language.
    if (ImGui::Button((localized("Full-screen preview") + "###direct.fullScreenPreview").c_str())) showCleanPreview();
    WidgetProbe::recordLastItem("direct.fullScreenPreview");
    const std::string escape = localized("Press Escape to return to your controls.");
    panelText(DirectTheme::Font::caption, escape);
    WidgetProbe::recordLastText(escape);
    ImGui::Separator();
    const std::string settings = localized("Display settings");
    // The extra 24 leaves 12 on each side of the icon and title, unless the panel is narrower and
    // the button shrinks to its width.
    const float settingsWidth =
        std::min(width, ImGui::CalcTextSize(settings.c_str()).x + ImGui::GetTextLineHeight() + 6 + 24);
    if (iconButton("direct.displaySettings", "gearshape", settings, {settingsWidth, ImGui::GetFrameHeight()}))
        openDisplaySettings();

    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    // Empty space below the group, so the content keeps a bottom margin when the pane scrolls.
    ImGui::Dummy({0, kPadding});
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

} // namespace velorama::ui
