/*
 * Draws the live inspector: a fixed header with the title, the look and the action buttons, then a
 * scrolling area with three collapsible sections. Every frame reads its values from model_ and
 * sends a control's change straight back to it. The header is placed by screen coordinates, each
 * part starting where the one before ended, so the drawing order and the last item of each step
 * matter. The More menu works on a document kept from the moment it was opened.
 */
#include "app/workspace/LiveInspectorPanel.h"

#include "app/workspace/InspectorDisclosure.h"
#include "app/workspace/InspectorNeutralButtonStyle.h"
#include "app/workspace/InspectorSliderRow.h"
#include "app/workspace/InspectorTypography.h"
#include "platform/Localization.h"
#include "ui/DirectTheme.h"
#include "ui/VIconPaths.h"
#include "ui/WidgetProbe.h"

#include <imgui.h>

#include <algorithm>

namespace velorama::ui {

namespace {

// Used for the header and as the scroll area's padding, so that their left edges line up.
constexpr float inset = 16.0f;
constexpr float badgeTracking = 0.8f;
constexpr float iconSize = 13.0f;
// OpenPopup and BeginPopup must use the same name in the same ID scope, or the menu does not
// appear.
constexpr const char* moreMenu = "inspector.more.menu";

ImU32 color(const ImVec4& c) { return ImGui::GetColorU32(c); }

// A neutral button whose label is an icon and a title, centred together.
bool iconButton(const char* identifier, VIconSymbol symbol, const std::string& title, float width)
{
    const float textWidth = ImGui::CalcTextSize(title.c_str()).x;
    // Icon, a gap of 6 and the text: a text 50 wide makes 13 + 6 + 50 = 69. In a label area of 120
    // it starts (120 - 69) / 2 = 25.5 in.
    const float labelWidth = iconSize + 6.0f + textWidth;
    return InspectorNeutralButtonStyle::button(
        identifier, width, labelWidth, [&](ImDrawList& list, ImVec2 min, ImVec2 max, ImU32 ink) {
            const float x = min.x + std::max(0.0f, (max.x - min.x - labelWidth) * 0.5f);
            drawIcon(list, symbol, {x, min.y + (max.y - min.y - iconSize) * 0.5f}, iconSize, ink);
            list.AddText({x + iconSize + 6.0f, min.y + (max.y - min.y - ImGui::GetTextLineHeight()) * 0.5f}, ink,
                         title.c_str(), title.c_str() + title.size());
        });
}

} // namespace

LiveInspectorPanel::LiveInspectorPanel(AppCoordinator& coordinator) : model_(coordinator) {}

LiveInspectorPanel::LiveInspectorPanel(AppCoordinator& coordinator, LiveInspectorActions actions)
    : model_(coordinator, std::move(actions))
{
}

void LiveInspectorPanel::draw()
{
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 available = ImGui::GetContentRegionAvail();
    ImDrawList& list = *ImGui::GetWindowDrawList();
    // Painted first, so that everything after it lies on top; the scroll area gets a transparent
    // background to let it show through.
    list.AddRectFilled(origin, {origin.x + available.x, origin.y + available.y}, color(DirectTheme::panel));

    drawHeader(available.x);
    const float dividerY = ImGui::GetCursorScreenPos().y;
    // The half point centres the line on one pixel row, and the cursor then moves on by that row.
    list.AddLine({origin.x, dividerY + 0.5f}, {origin.x + available.x, dividerY + 0.5f}, color(DirectTheme::hairline));
    ImGui::SetCursorScreenPos({origin.x, dividerY + 1.0f});

    // What is left under the divider: 600 available with the divider 150 down gives 600 - 151 =
    // 449. The floor keeps a usable strip in a very low window.
    const float height = std::max(40.0f, origin.y + available.y - (dividerY + 1.0f));
    // BeginChild reads the padding, so it is pushed before. A child without a border ignores it
    // unless AlwaysUseWindowPadding is set.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {inset, inset});
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4{0, 0, 0, 0});
    // The scrollbar is always there so that the content keeps its width when a section opens or
    // closes.
    if (ImGui::BeginChild("##inspector.scroll", {available.x, height}, false,
                          ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_AlwaysVerticalScrollbar)) {
        // 24 separates the sections; inside an open one InspectorDisclosure pushes its own smaller
        // spacing.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, 24});
        drawSections();
        ImGui::PopStyleVar();
    }
    // Has to be called whatever BeginChild returned.
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
}

void LiveInspectorPanel::drawHeader(float width)
{
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float inner = width - 2 * inset;
    ImDrawList& list = *ImGui::GetWindowDrawList();
    // The running top edge of the next row; each row adds its font size and a gap of 12.
    float y = origin.y + inset;

    // Title row: the world, and "MODIFIED" while there are unsaved changes.
    ImFont* titleFont = DirectTheme::font(DirectTheme::Font::title);
    ImFont* micro = DirectTheme::font(DirectTheme::Font::micro);
    const std::string title = model_.title();
    const bool modified = model_.hasUnsavedChanges();
    const std::string badge = localized("MODIFIED");
    const float badgeWidth = modified ? trackedTextWidth(micro, badge, badgeTracking) : 0.0f;
    // The title gives way to the badge: with 268 inside and a badge of 60, it gets 268 - 60 - 8 =
    // 200 and is clipped there.
    const float titleWidth = inner - (modified ? badgeWidth + 8.0f : 0.0f);
    list.PushClipRect({origin.x + inset, y}, {origin.x + inset + titleWidth, y + titleFont->FontSize}, true);
    list.AddText(titleFont, titleFont->FontSize, {origin.x + inset, y}, color(SystemColor::primary), title.c_str(),
                 title.c_str() + title.size());
    list.PopClipRect();
    WidgetProbe::record(("inspector.title:" + title).c_str(), {origin.x + inset, y},
                        {origin.x + inset + titleWidth, y + titleFont->FontSize});
    if (modified) {
        // Ends at the right inset and is centred on the title's height: a 10-point badge beside a
        // 20-point title sits 5 lower.
        const ImVec2 at{origin.x + inset + inner - badgeWidth, y + (titleFont->FontSize - micro->FontSize) * 0.5f};
        drawTrackedText(list, micro, at, badge, badgeTracking, color(DirectTheme::accentHighlight));
        WidgetProbe::record("inspector.modified", at, {at.x + badgeWidth, at.y + micro->FontSize});
    }
    y += titleFont->FontSize + 12.0f;

    // Look row: "CUSTOMIZED · <name>" or "STANDARD".
    ImFont* badgeFont = DirectTheme::font(DirectTheme::Font::badge);
    const auto custom = model_.customVisual();
    float x = origin.x + inset;
    if (custom) {
        const std::string customized = localizedUppercase(localized("Customized"));
        drawTrackedText(list, badgeFont, {x, y}, customized, badgeTracking, color(DirectTheme::accentHighlight));
        // The measured width has no tracking after the last character, so the 4 points are the
        // whole gap before the dot.
        x += trackedTextWidth(badgeFont, customized, badgeTracking) + 4.0f;
        drawTrackedText(list, badgeFont, {x, y}, "·", badgeTracking, color({1, 1, 1, 0.3f}));
        x += trackedTextWidth(badgeFont, "·", badgeTracking) + 4.0f;
        // The name takes the rest of the row and is clipped at the right inset. It keeps its own
        // case, unlike the word before it.
        list.PushClipRect({x, y}, {origin.x + inset + inner, y + badgeFont->FontSize}, true);
        drawTrackedText(list, badgeFont, {x, y}, custom->name, badgeTracking, color(SystemColor::primaryText));
        list.PopClipRect();
        WidgetProbe::record(("inspector.look:" + customized + " · " + custom->name).c_str(), {origin.x + inset, y},
                            {origin.x + inset + inner, y + badgeFont->FontSize});
    } else {
        const std::string standard = localizedUppercase(localized("Standard"));
        drawTrackedText(list, badgeFont, {x, y}, standard, badgeTracking, color(SystemColor::secondaryText));
        WidgetProbe::record(("inspector.look:" + standard).c_str(), {x, y},
                            {x + trackedTextWidth(badgeFont, standard, badgeTracking), y + badgeFont->FontSize});
    }
    y += badgeFont->FontSize + 12.0f;

    ImGui::SetCursorScreenPos({origin.x + inset, y});
    // Pushed before the buttons are laid out, because their widths and line heights are measured
    // in the current font.
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::label));
    drawActions(inner);
    ImGui::PopFont();
    // The last item here is the Edit Layers button that drawActions ends with; another item added
    // after it would move the header's end.
    ImGui::SetCursorScreenPos({origin.x, ImGui::GetItemRectMax().y + 12.0f});
}

void LiveInspectorPanel::drawActions(float width)
{
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const auto custom = model_.customVisual();
    // The text plus padding, but at least 44: a text 30 wide gives 50, one 20 wide gives 44.
    const float moreWidth = std::max(44.0f, ImGui::CalcTextSize("More").x + 2 * InspectorNeutralButtonStyle::horizontalPadding);
    const float gap = 8.0f;
    if (custom) {
        const std::string saveAs = localized("Save As…");
        const float saveAsWidth = ImGui::CalcTextSize(saveAs.c_str()).x + 2 * InspectorNeutralButtonStyle::horizontalPadding;
        // Update takes what the other two leave: 268 - 75 - 50 - 16 = 127 for a Save As of 75 and
        // a More of 50.
        const float updateWidth = std::max(40.0f, width - saveAsWidth - moreWidth - 2 * gap);
        ImGui::BeginDisabled(!model_.hasUnsavedChanges());
        if (iconButton("inspector.update", VIconSymbol::save, localized("Update"), updateWidth)) model_.update();
        // Closed before the next button, so that only Update is disabled while nothing has
        // changed.
        ImGui::EndDisabled();
        ImGui::SameLine(0, gap);
        if (InspectorNeutralButtonStyle::textButton("inspector.saveAs", saveAs.c_str(), saveAsWidth)) model_.saveAs();
    } else {
        const float createWidth = std::max(40.0f, width - moreWidth - gap);
        // Without a Custom Visual this opens the same save dialog as Save As.
        if (iconButton("inspector.create", VIconSymbol::save, localized("Create Custom Visual…"), createWidth))
            model_.saveAs();
    }
    ImGui::SameLine(0, gap);
    const ImVec2 moreAt = ImGui::GetCursorScreenPos();
    if (InspectorNeutralButtonStyle::textButton("inspector.more", "More", moreWidth)) {
        // Keeps the document so that rename, duplicate and delete act on the visual the menu was
        // opened for, even if another becomes active meanwhile.
        menuDocument_ = custom;
        ImGui::OpenPopup(moreMenu);
    }
    // The text goes through %s so that a percent sign in a translation is not read as a format.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", localized("Visual actions").c_str());
    // Comes after the tooltip, whose window would otherwise take this position. BeginPopup uses it
    // up even while the menu is closed.
    ImGui::SetNextWindowPos({moreAt.x, ImGui::GetItemRectMax().y + 4.0f});
    drawMoreMenu();

    // "Edit Layers…", the whole width, below.
    ImGui::SetCursorScreenPos({origin.x, ImGui::GetItemRectMax().y + 8.0f});
    ImGui::BeginDisabled(!model_.canEditLayers());
    if (iconButton("inspector.editLayers", VIconSymbol::layers, localized("Edit Layers…"), width)) model_.editLayers();
    ImGui::EndDisabled();
    // ImGui reports a disabled item as not hovered unless asked this way, and the tooltip should
    // show in both states.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", localized("Create or edit a Custom Visual with up to five image or GIF layers").c_str());
}

void LiveInspectorPanel::drawMoreMenu()
{
    // A closed menu returns here without EndPopup, which may only follow a BeginPopup that
    // returned true.
    if (!ImGui::BeginPopup(moreMenu)) return;
    WidgetProbe::record(moreMenu, ImGui::GetWindowPos(),
                        {ImGui::GetWindowPos().x + ImGui::GetWindowWidth(), ImGui::GetWindowPos().y + ImGui::GetWindowHeight()});
    // The menu shows what was true when it opened.
    const std::optional<VisualDocument> document = menuDocument_;
    const auto items = LiveInspectorModel::menuItems(document.has_value());
    int index = 0;
    for (const auto item : items) {
        // The index keeps the entries' IDs apart even if two translated titles are the same.
        ImGui::PushID(index++);
        if (item == LiveInspectorModel::MenuItem::divider) {
            ImGui::Separator();
            // Popped by hand, since continue skips the pop further down.
            ImGui::PopID();
            continue;
        }
        const std::string title = LiveInspectorModel::menuTitle(item);
        const bool destructive = item == LiveInspectorModel::MenuItem::deleteCustomVisual;
        if (destructive) ImGui::PushStyleColor(ImGuiCol_Text, SystemColor::red);
        const bool chosen = ImGui::MenuItem(title.c_str());
        if (destructive) ImGui::PopStyleColor();
        WidgetProbe::recordLastItem(("inspector.menu." + title).c_str());
        ImGui::PopID();
        if (chosen) {
            model_.perform(item, document);
            // Leaves only the loop, so that EndPopup still runs.
            break;
        }
    }
    ImGui::EndPopup();
}

void LiveInspectorPanel::drawSections()
{
    help_.draw();

    // The lambda captures by reference, which holds because draw calls it before returning, and
    // only while the section is open.
    InspectorDisclosure::draw("inspector.section.reactivity", localized("Audio Reactivity"), reactivityExpanded, [&] {
        ImGui::PushFont(DirectTheme::font(DirectTheme::Font::label));
        // A local copy for the checkbox to flip; the model hears of it through the setter.
        bool autoLevel = model_.autoLevelEnabled();
        if (ImGui::Checkbox(localized("Auto Level").c_str(), &autoLevel)) model_.setAutoLevelEnabled(autoLevel);
        WidgetProbe::recordLastItem("inspector.autoLevel");
        const std::string useDefaults = localized("Use Defaults");
        const float defaultsWidth = ImGui::CalcTextSize(useDefaults.c_str()).x + 2 * InspectorNeutralButtonStyle::horizontalPadding;
        // SameLine counts from the window's left edge, so the window's x is taken off. A checkbox
        // ending at 150 in a window at 20 gives 138; a content edge of 280 less a button of 90
        // gives 190, which wins. In a narrow panel the first keeps the button clear of the
        // checkbox.
        ImGui::SameLine(std::max(ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + 8.0f,
                                 ImGui::GetWindowContentRegionMax().x - defaultsWidth));
        if (InspectorNeutralButtonStyle::textButton("inspector.useDefaults", useDefaults.c_str(), defaultsWidth))
            model_.useDefaults();
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", localized("Use the recommended defaults for Auto Level, Gain, and Impact").c_str());
        // The sliders below choose their own fonts, so the label font is needed for this row only.
        ImGui::PopFont();

        double gain = model_.gain();
        // Aggregate initialisation, so the order is that of the fields: title, transform, lower,
        // upper, label. The gain has its own label, so it needs no transform.
        const InspectorSliderRow gainRow{localized("Gain"), {}, LiveInspectorModel::minimumGain,
                                         LiveInspectorModel::maximumGain, LiveInspectorModel::gainText};
        if (gainRow.draw("inspector.gain", gain)) model_.setGain(gain);
        double impact = model_.impact();
        // With neither transform nor label, the read-out is the value itself as a percentage.
        const InspectorSliderRow impactRow{localized("Impact"), {}, 0.0, 1.0, {}};
        if (impactRow.draw("inspector.impact", impact)) model_.setImpact(impact);
        drawParameterRows(VisualParameterSection::reactivity);
    });
    InspectorDisclosure::draw("inspector.section.visual", localized("Visual"), visualExpanded,
                              [&] { drawParameterRows(VisualParameterSection::visual); });
    InspectorDisclosure::draw("inspector.section.effects", localized("Effects"), effectsExpanded,
                              [&] { drawParameterRows(VisualParameterSection::effects); });
}

void LiveInspectorPanel::drawParameterRows(VisualParameterSection section)
{
    for (const auto& row : model_.parameterRows(section)) {
        double value = row.value;
        const double multiplier = row.displayMultiplier;
        // The multiplier changes only the read-out: at 2, a value of 0.3 reads 60%, while 0.3 is
        // what the model is given.
        const InspectorSliderRow slider{row.title, [multiplier](double v) { return v * multiplier; }, 0.0, 1.0, {}};
        if (slider.draw(parameterIdentifier(row.id), value)) model_.setParameter(row.id, value);
    }
}

} // namespace velorama::ui
