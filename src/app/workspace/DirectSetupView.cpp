/*
 * Draws the setup heading, three status cards joined by chevrons, and the signal view below them.
 * On each draw, cards() derives the states from the session, the controller bridge and the
 * audience display; draw() lays out an invisible button per card and drawCard() paints over it. A
 * click is held until everything is drawn, then press() switches the workspace's panel or perform
 * tab.
 */
#include "app/workspace/DirectSetupView.h"

#include "app/coordinator/AppCoordinator.h"
#include "app/coordinator/DirectWorkspace.h"
#include "control/DirectControlBridge.h"
#include "output/AudienceDisplay.h"
#include "platform/Localization.h"
#include "session/PerformanceSession.h"
#include "ui/DirectControllerGlyph.h"
#include "ui/DirectTheme.h"
#include "ui/VIconPaths.h"
#include "ui/WidgetProbe.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <optional>

namespace velorama::ui {

namespace {

// drawCard() centres a 34 high icon in this area, so a smaller value would push the icon above the
// card's padding.
constexpr float iconAreaHeight = 38.0f;
constexpr float cardPadding = 8.0f;
constexpr float columnSpacing = 8.0f;
constexpr float rowSpacing = 8.0f;
constexpr float chevronTopPadding = 20.0f;

} // namespace

bool DirectSetupView::isControllerConnected(const DirectPreferenceDocument& document, const DirectControlBridge& bridge)
{
    // MIDI switched off, still starting or reporting an issue counts as not connected, even if
    // sources are listed.
    if (!document.midiEnabled || bridge.midiStarting.get() || bridge.midiIssue.get()) return false;
    const auto& sources = bridge.sources.get();
    // With no source chosen, one of any kind is enough. With one chosen, only that ID counts: if A
    // is stored and just B is present, the result is false.
    if (!document.midiSourceID) return !sources.empty();
    return std::any_of(sources.begin(), sources.end(),
                       [&](const MIDISourceDescriptor& s) { return s.id == *document.midiSourceID; });
}

std::array<DirectSetupView::Card, 3> DirectSetupView::cards() const
{
    auto& coordinator = model_.coordinator();
    const bool running =
        coordinator.session().audioSourceManager().sourceState().is(AudioSourceState::Case::running);
    const bool connected = isControllerConnected(model_.preferences().value(), model_.controls());
    const auto* audience = coordinator.audienceDisplay();
    const bool presented = audience && audience->isAudienceOutputPresented.get();
    // A null symbol makes drawCard() paint the controller glyph. The screen card is done even
    // without a presentation, so it keeps its badge while its status reads "This computer".
    return {{
        {CardKind::music, localized("Music"), localized(running ? "Connected" : "Choose music"),
         "direct.setup.music", "waveform", running},
        {CardKind::controller, localized("Controller"), localized(connected ? "Connected" : "Optional"),
         "direct.setup.controller", nullptr, connected},
        {CardKind::screen, localized("Screen"), localized(presented ? "On screen" : "This computer"),
         "direct.setup.screen", "display", true},
    }};
}

void DirectSetupView::press(CardKind card)
{
    switch (card) {
    case CardKind::music:
        // Set only on a real change, so pressing the card of the open panel does nothing.
        if (model_.panel.get() != DirectWorkspace::Panel::music) model_.setPanel(DirectWorkspace::Panel::music);
        break;
    case CardKind::controller:
        if (model_.performTab.get() != DirectWorkspace::PerformTab::midi)
            model_.setPerformTab(DirectWorkspace::PerformTab::midi);
        break;
    case CardKind::screen:
        if (model_.panel.get() != DirectWorkspace::Panel::screen) model_.setPanel(DirectWorkspace::Panel::screen);
        break;
    }
}

void DirectSetupView::draw()
{
    ImGui::PushID("direct.setup");
    ImFont* headline = DirectTheme::font(DirectTheme::Font::headline);
    ImGui::PushFont(headline);
    const std::string heading = localized("Your setup");
    ImGui::TextUnformatted(heading.c_str(), heading.c_str() + heading.size());
    WidgetProbe::recordLastText(heading);
    ImGui::PopFont();

    ImFont* callout = DirectTheme::font(DirectTheme::Font::callout);
    ImFont* caption = DirectTheme::font(DirectTheme::Font::caption);
    const float chevronWidth = caption->FontSize;
    const float available = ImGui::GetContentRegionAvail().x;
    // Two chevrons and a gap on each side of both come off the width: with 400 available and a
    // caption size of 12, (400 - 24 - 32) / 3 gives about 114.7. The minimum of 1 is needed
    // because ImGui does not accept an invisible button of zero width.
    const float cardWidth = std::max(1.0f, (available - 2 * chevronWidth - 4 * rowSpacing) / 3.0f);
    // The same stack drawCard() steps through, so both must change together. Font sizes of 14 and
    // 12 give 8 + 38 + 8 + 14 + 8 + 12 + 8 = 96.
    const float cardHeight = cardPadding + iconAreaHeight + columnSpacing + callout->FontSize + columnSpacing +
                             caption->FontSize + cardPadding;

    const auto all = cards();
    std::optional<CardKind> pressed;
    for (size_t i = 0; i < all.size(); ++i) {
        if (i > 0) {
            ImGui::SameLine(0, rowSpacing);
            const ImVec2 at = ImGui::GetCursorScreenPos();
            // Reserves the chevron's cell at full card height, because drawIcon() paints on the
            // draw list and does not move the layout.
            ImGui::Dummy({chevronWidth, cardHeight});
            drawIcon(*ImGui::GetWindowDrawList(), "chevron.right", {at.x, at.y + chevronTopPadding}, chevronWidth,
                     ImGui::GetColorU32({1, 1, 1, 0.3f}));
            ImGui::SameLine(0, rowSpacing);
        }
        // Taken before the button, which moves the cursor on; the highlight and drawCard() both
        // paint from this corner.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::PushID(all[i].identifier);
        if (ImGui::InvisibleButton("card", {cardWidth, cardHeight})) pressed = all[i].kind;
        ImGui::PopID();
        WidgetProbe::recordLastItem(all[i].identifier);
        // The highlight is added before the card's content, since the draw list paints in order
        // and it would otherwise cover the icon and text.
        if (ImGui::IsItemHovered())
            ImGui::GetWindowDrawList()->AddRectFilled(at, {at.x + cardWidth, at.y + cardHeight},
                                                      ImGui::GetColorU32({1, 1, 1, 0.05f}), 8.0f);
        drawCard(all[i], at, cardWidth, cardHeight);
    }
    // An item spacing of 8 gives a height of 6; spacing above 14 gives 0 instead of a negative
    // height.
    ImGui::Dummy({0, std::max(0.0f, 14.0f - ImGui::GetStyle().ItemSpacing.y)});
    signal_.draw();
    ImGui::PopID();
    // Run last, so the workspace does not change while the cards and the signal view are being
    // drawn from it.
    if (pressed) press(*pressed);
}

void DirectSetupView::drawCard(const Card& card, ImVec2 at, float width, float height)
{
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const ImVec2 end{at.x + width, at.y + height};
    list.PushClipRect(at, end, true);

    // The icon, 52 by 34 in a 38 high area, centred; the badge at its bottom-right.
    const ImU32 ink = ImGui::GetColorU32(SystemColor::primaryText);
    // In a card 114 wide the icon box starts 31 in and 10 down: the padding of 8 plus half of the
    // 4 spare in the icon area.
    const ImVec2 iconMin{at.x + (width - 52.0f) * 0.5f, at.y + cardPadding + (iconAreaHeight - 34.0f) * 0.5f};
    // A symbol is 28 square, set 12 in and 3 down within the box; the controller glyph fills all
    // 52 by 34.
    if (card.symbol) drawIcon(list, card.symbol, {iconMin.x + (52.0f - 28.0f) * 0.5f, iconMin.y + 3.0f}, 28.0f, ink);
    else DirectControllerGlyph::draw(list, iconMin, {52.0f, 34.0f}, ink, 1.4f);
    if (card.done) {
        ImFont* caption = DirectTheme::font(DirectTheme::Font::caption);
        const float badge = caption->FontSize;
        // The badge sticks out 4 past the icon box on the right and 3 below the icon area.
        const ImVec2 badgeMin{iconMin.x + 52.0f - badge + 4.0f, at.y + cardPadding + iconAreaHeight - badge + 3.0f};
        // A disc in the panel's colour hides the icon's strokes behind the checkmark, so the two
        // do not run together.
        list.AddCircleFilled({badgeMin.x + badge * 0.5f, badgeMin.y + badge * 0.5f}, badge * 0.5f,
                             ImGui::GetColorU32(DirectTheme::panel));
        drawIcon(list, "checkmark.circle.fill", badgeMin, badge, ImGui::GetColorU32(SystemColor::green));
    }

    // The title, then the status on one line, shrunk to at most 0.9 of its size before it is cut.
    ImFont* callout = DirectTheme::font(DirectTheme::Font::callout);
    float y = at.y + cardPadding + iconAreaHeight + columnSpacing;
    const ImVec2 title = callout->CalcTextSizeA(callout->FontSize, FLT_MAX, 0, card.title.c_str());
    // A title wider than the card starts at its left edge and is cut by the clip rectangle; unlike
    // the status, it is not shrunk.
    list.AddText(callout, callout->FontSize, {at.x + std::max(0.0f, (width - title.x) * 0.5f), y}, ink,
                 card.title.c_str());
    y += callout->FontSize + columnSpacing;
    ImFont* caption = DirectTheme::font(DirectTheme::Font::caption);
    float size = caption->FontSize;
    float statusWidth = caption->CalcTextSizeA(size, FLT_MAX, 0, card.status.c_str()).x;
    if (statusWidth > width) {
        // For a width of 100 and a caption size of 12, a status 105 wide shrinks to about 11.4 and
        // fits. One 150 wide would need 8, so it stops at 10.8 and is cut on the right.
        size = std::max(size * 0.9f, size * width / statusWidth);
        // Measured again, because centring needs the width at the reduced size.
        statusWidth = caption->CalcTextSizeA(size, FLT_MAX, 0, card.status.c_str()).x;
    }
    list.AddText(caption, size, {at.x + std::max(0.0f, (width - statusWidth) * 0.5f), y},
                 ImGui::GetColorU32(SystemColor::secondaryText), card.status.c_str());
    list.PopClipRect();
}

} // namespace velorama::ui
