/*
 * Draws the help guide anew each frame with ImGui, as a topic list and a page that sit side by
 * side or take turns, depending on the width. Presses go to the model, and the drawing reads the
 * open topic back from it. The page code is shared by both layouts: the caller passes an openTopic
 * callback that selects a topic in two columns and pushes it in the stack. Custom rows follow one
 * pattern, in which an invisible button takes the input, icon and text are drawn over it, and the
 * cursor is put back below. Widgets are recorded for the probe straight after they are submitted,
 * while they are still ImGui's last item.
 */
#include "ui/help/HelpGuideView.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "platform/Localization.h"
#include "platform/LocalizedNumber.h"
#include "ui/DirectTheme.h"
#include "ui/VIcon.h"
#include "ui/VIconLabel.h"
#include "ui/WidgetProbe.h"
#include "ui/help/HelpStrings.h"
#include "ui/help/KeyboardShortcutReference.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>

namespace velorama::ui {

namespace {

constexpr float pageMaximumWidth = 680.0f;
constexpr float pagePadding = 24.0f;
constexpr float blockSpacing = 24.0f;
constexpr float stepNumberColumn = 22.0f;

ImVec4 withAlpha(ImVec4 colour, float alpha) { return {colour.x, colour.y, colour.z, colour.w * alpha}; }

// Vertical space of `points` between two items, beyond nothing: ImGui's own
// item spacing is part of it.
void gap(float points)
{
    // Even a Dummy of zero height moves the cursor on by one item spacing, so a request no larger
    // than that spacing submits nothing.
    const float extra = points - ImGui::GetStyle().ItemSpacing.y;
    if (extra > 0) ImGui::Dummy({0, extra});
}

void wrappedText(const std::string& text, float wrapRight, std::optional<ImVec4> colour = std::nullopt)
{
    // The wrap position is an x coordinate local to the window, not a width or a screen position,
    // so callers pass the right edge of their column.
    ImGui::PushTextWrapPos(wrapRight);
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    if (colour) ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}

void headline(const std::string& text, float wrapRight)
{
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::headline));
    wrappedText(text, wrapRight);
    ImGui::PopFont();
}

void sectionHeading(const std::string& text)
{
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::caption));
    ImGui::PushStyleColor(ImGuiCol_Text, SystemColor::secondaryText);
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void accentIcon(VIconSymbol symbol, float size)
{
    ImGui::PushStyleColor(ImGuiCol_Text, DirectTheme::accent);
    VIcon(symbol, size, VIconEmphasis::regular);
    ImGui::PopStyleColor();
}

std::string probeName(HelpTopic topic) { return "help.topic." + std::string(rawValue(topic)); }

// A topic's row: its icon and title, the title wrapping rather than cut, with
// six points above and below. Returns true when pressed.
bool topicLabelButton(HelpTopic topic, float width, bool selected)
{
    constexpr float iconSize = 20.0f, spacing = 12.0f, padding = 6.0f;
    const std::string text = title(topic);
    // The 8 points are a margin of 4 on each side: with a width of 200 the text gets 160, starts
    // at 36 behind the icon and ends at 196. The lower bound of 1 keeps the wrap width positive in
    // a very narrow window.
    const float textWidth = std::max(1.0f, width - iconSize - spacing - 8.0f);
    const ImVec2 textSize = ImGui::CalcTextSize(text.c_str(), text.c_str() + text.size(), false, textWidth);
    // The row grows with the wrapped title: text 17 high gives 20 + 12 = 32, text 40 high gives 40
    // + 12 = 52.
    const float height = std::max(iconSize, textSize.y) + 2 * padding;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const std::string id = probeName(topic);
    // The row's ID comes from the topic alone, so one topic must not appear twice under the same
    // window and ID stack. The topic list meets this by leaving the quick links out of its topic
    // section while they have their own.
    ImGui::PushID(id.c_str());
    const bool pressed = ImGui::InvisibleButton("##row", {width, height});
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    WidgetProbe::recordLastItem(id.c_str());
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 end{origin.x + width, origin.y + height};
    if (selected)
        draw->AddRectFilled(origin, end, ImGui::GetColorU32(withAlpha(DirectTheme::accent, 0.12f)), 6.0f);
    else if (hovered)
        draw->AddRectFilled(origin, end, ImGui::GetColorU32(withAlpha(SystemColor::primary, 0.05f)), 6.0f);
    // Remembers where the button left the cursor, because drawing the icon and title over it moves
    // the cursor again.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({origin.x + 4.0f, origin.y + (height - iconSize) * 0.5f});
    accentIcon(symbol(topic), iconSize);
    ImGui::SetCursorScreenPos({origin.x + 4.0f + iconSize + spacing, origin.y + (height - textSize.y) * 0.5f});
    // Positions so far were in screen coordinates; the wrap edge has to be local to the window,
    // hence the cursor is read back in that form.
    const float wrapRight = ImGui::GetCursorPosX() + textWidth;
    wrappedText(text, wrapRight);
    ImGui::SetCursorScreenPos(after);
    // Recent ImGui versions object when a window or group ends right after a cursor move beyond
    // its content. The empty item makes the restored position count as content.
    ImGui::Dummy({0, 0});
    return pressed;
}

void divider(float left, float width)
{
    // The draw list takes screen coordinates, so left must be one too. The line itself takes no
    // room in the layout; the Dummy reserves its height.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine({left, at.y}, {left + width, at.y}, ImGui::GetColorU32(DirectTheme::hairline));
    ImGui::Dummy({width, 1.0f});
}

std::string sectionTitle(VisualParameterSection section)
{
    // Without a default case, a compiler that checks switches over enums can point out a section
    // added later. The return below covers values outside the enum.
    switch (section) {
    case VisualParameterSection::reactivity: return localized("Audio Reactivity");
    case VisualParameterSection::visual: return localized("Visual");
    case VisualParameterSection::effects: return localized("Effects");
    }
    return {};
}

} // namespace

std::string helpStepNumber(long long number) { return localizedWithNumber("%lld.", number); }

HelpGuideView::HelpGuideView(std::optional<HelpTopic> initialTopic, std::function<void()> onReplayIntroduction,
                             bool showsCloseButton, std::function<void()> dismiss)
    : model_(initialTopic, std::move(onReplayIntroduction), showsCloseButton), dismiss_(std::move(dismiss))
{
}

void HelpGuideView::draw()
{
    // Runs on the first draw only. Repeating it would put the initial topic back each frame and
    // undo what the user has chosen since.
    if (!appeared_) {
        appeared_ = true;
        model_.applyInitialTopic();
    }
    const ImVec2 available = ImGui::GetContentRegionAvail();
    ImGui::PushStyleColor(ImGuiCol_CheckMark, DirectTheme::accent);
    // The width is measured each frame, so a resize changes the layout at once: 700 points give
    // two columns, 699 the stack. The model's path and selection carry the open page across.
    if (HelpGuideModel::usesTwoColumns(available.x)) drawTwoColumns(available.x, available.y);
    else drawStack(available.x, available.y);
    ImGui::PopStyleColor();
}

void HelpGuideView::drawTwoColumns(float width, float height)
{
    const float sidebar = std::clamp(HelpGuideModel::sidebarIdealWidth, HelpGuideModel::sidebarMinimumWidth,
                                     HelpGuideModel::sidebarMaximumWidth);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, DirectTheme::panel);
    ImGui::BeginChild("##help.sidebar", {sidebar, height}, false);
    drawTopicList(false, sidebar);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::SameLine(0, 0);
    // The fallback page is shown without being selected. No row is highlighted and the path stays
    // empty, so narrowing the window then leads to the list rather than to this page.
    const HelpTopic page = model_.selectedTopic().value_or(HelpTopic::gettingStarted);
    // The topic is passed by value, so a press that changes the selection halfway through leaves
    // this frame on the old page; the new one is drawn from the next frame.
    drawTopicPage(page, [this](HelpTopic topic) { model_.selectTopic(topic); }, width - sidebar, height);
}

void HelpGuideView::drawStack(float width, float height)
{
    if (model_.path().empty()) {
        ImGui::PushStyleColor(ImGuiCol_ChildBg, DirectTheme::panel);
        ImGui::BeginChild("##help.list", {width, height}, false);
        drawTopicList(true, width);
        ImGui::EndChild();
        ImGui::PopStyleColor();
        return;
    }
    const std::vector<HelpTopic>& path = model_.path();
    // The back control names the page below, or the list.
    const std::string below = path.size() > 1 ? title(path[path.size() - 2]) : localizedHelpString("title");
    const float barHeight = ImGui::GetFrameHeight() + 12.0f;
    ImGui::SetCursorPos({ImGui::GetCursorPosX() + 8.0f, ImGui::GetCursorPosY() + 6.0f});
    // ImGui derives the ID from the part starting at ###, so the button stays the same widget
    // while its visible label changes with the page and the language.
    const std::string backLabel = "\xE2\x80\xB9 " + below + "###help.back";
    if (ImGui::Button(backLabel.c_str())) model_.popTopic();
    WidgetProbe::recordLastItem("help.back");
    ImGui::SetCursorPosY(barHeight);
    // Pressing back has already changed the path, so it is read again here. From {cues, audio} the
    // same frame goes on to draw cues; from {cues} the path is now empty, back() would be invalid,
    // and the list follows on the next frame.
    if (model_.path().empty()) return;
    drawTopicPage(model_.path().back(), [this](HelpTopic topic) { model_.pushTopic(topic); }, width,
                  height - barHeight);
}

void HelpGuideView::drawDoneButton()
{
    // The button is drawn even without a dismiss callback, which is tested only after a press.
    // Drawing carries on after the callback returns, so it must not destroy this view before
    // draw() has finished.
    if (ImGui::Button((localizedHelpString("done") + "###help.close").c_str()) && dismiss_) dismiss_();
    WidgetProbe::recordLastItem("help.close");
}

void HelpGuideView::drawSearchRow(float width)
{
    constexpr float iconSize = 18.0f, clearSize = 16.0f, spacing = 8.0f;
    const float rowTop = ImGui::GetCursorPosY();
    const float rowHeight = ImGui::GetFrameHeight();
    // Icon, field and clear button differ in height, so each gets its own vertical position,
    // centred on a row as high as the field.
    ImGui::SetCursorPosY(rowTop + (rowHeight - iconSize) * 0.5f);
    ImGui::PushStyleColor(ImGuiCol_Text, SystemColor::secondaryText);
    VIcon(VIconSymbol::search, iconSize, VIconEmphasis::regular);
    ImGui::PopStyleColor();
    ImGui::SameLine(0, spacing);
    ImGui::SetCursorPosY(rowTop);

    const ImGuiID fieldId = ImGui::GetID("##help.search");
    // A selection takes the focus from the field.
    if (!model_.searchIsFocused && ImGui::GetActiveID() == fieldId) ImGui::ClearActiveID();
    // Read once before the field can edit the query, so the width reserved for the clear button
    // and the button itself agree within the frame.
    const bool clearable = !model_.query.empty();
    // A row of 232 points leaves the field 232 - 18 - 8 = 206, or 182 once the clear button and
    // its spacing take another 24.
    const float fieldWidth = std::max(40.0f, width - iconSize - spacing - (clearable ? clearSize + spacing : 0.0f));
    ImGui::SetNextItemWidth(fieldWidth);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4{0, 0, 0, 0});
    const std::string hint = localizedHelpString("search");
    ImGui::InputTextWithHint("##help.search", hint.c_str(), &model_.query);
    ImGui::PopStyleColor();
    model_.searchIsFocused = ImGui::IsItemActive();
    WidgetProbe::recordLastItem("help.search");
    if (clearable) {
        ImGui::SameLine(0, spacing);
        ImGui::SetCursorPosY(rowTop + (rowHeight - clearSize) * 0.5f);
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        const bool pressed = ImGui::InvisibleButton("##help.clearSearch", {clearSize, clearSize});
        const bool hovered = ImGui::IsItemHovered();
        WidgetProbe::recordLastItem("help.clearSearch");
        // SetTooltip expects a format string, so the translated text goes in as an argument.
        if (hovered) ImGui::SetTooltip("%s", localizedHelpString("clearSearch").c_str());
        const ImVec2 after = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(origin);
        ImGui::PushStyleColor(ImGuiCol_Text, hovered ? SystemColor::primaryText : SystemColor::secondaryText);
        VIcon(VIconSymbol::close, clearSize, VIconEmphasis::regular);
        ImGui::PopStyleColor();
        ImGui::SetCursorScreenPos(after);
        // The press counts on mouse release, when the field is no longer active. An active ImGui
        // field edits its own copy of the text and could overwrite a change made from outside.
        if (pressed) model_.clearQuery();
    }
    // Continues below the row as a whole, whichever of its items came last and however high that
    // was.
    ImGui::SetCursorPosY(rowTop + rowHeight + ImGui::GetStyle().ItemSpacing.y);
}

void HelpGuideView::drawTopicList(bool stackMode, float width)
{
    constexpr float inset = 12.0f;
    // Room for the scrollbar is set aside even while none shows, so titles do not wrap differently
    // when the list grows long enough to scroll. With a scrollbar of 14, a sidebar of 270 leaves
    // rows of 270 - 24 - 14 = 232.
    const float rowWidth = width - 2 * inset - ImGui::GetStyle().ScrollbarSize;
    ImGui::SetCursorPos({inset, inset});
    // New lines return to the indent, not to the position set above, so it is the indent that
    // holds the left margin. It is undone at the end of the list.
    ImGui::Indent(inset);
    const auto openRow = [&](HelpTopic topic) {
        const bool selected = !stackMode && model_.selectedTopic() == topic;
        if (topicLabelButton(topic, rowWidth, selected)) {
            if (stackMode) model_.pushTopic(topic);
            else model_.selectTopic(topic);
        }
    };

    // In two columns the page beside the list draws the Done button, and in the stack a pushed
    // page does so itself. Drawing it here only for the stack's list keeps it to one per frame.
    if (stackMode && model_.showsCloseButton()) {
        ImGui::SetCursorPosX(inset + rowWidth - ImGui::CalcTextSize(localizedHelpString("done").c_str()).x -
                             2 * ImGui::GetStyle().FramePadding.x);
        drawDoneButton();
    }
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::title));
    const std::string heading = localizedHelpString("title");
    ImGui::TextUnformatted(heading.c_str(), heading.c_str() + heading.size());
    ImGui::PopFont();
    gap(8.0f);

    drawSearchRow(rowWidth);
    gap(12.0f);

    // Read after the search row, so a typed character or a press on clear already decides which
    // sections this frame shows.
    const bool searching = !model_.query.empty();
    if (!searching) {
        sectionHeading(localizedHelpString("quickLinks"));
        for (const HelpTopic topic : HelpGuideModel::quickLinks()) openRow(topic);
        gap(12.0f);
    }
    sectionHeading(localizedHelpString(searching ? "results" : "topics"));
    // Opening a row leaves the query alone, so going back from a page shows the same results
    // again.
    for (const HelpTopic topic : model_.listedTopics()) openRow(topic);
    if (searching && model_.results().empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, SystemColor::secondaryText);
        wrappedText(localizedHelpString("noResults"), inset + rowWidth);
        ImGui::PopStyleColor();
    }
    if (model_.offersReplay() && !searching) {
        gap(12.0f);
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        // The 12 points are the 6 above and 6 below the icon and label, which start 6 points down
        // from the origin.
        const float height = std::max(16.0f, ImGui::GetTextLineHeight()) + 12.0f;
        const bool pressed = ImGui::InvisibleButton("##help.replay", {rowWidth, height});
        const bool hovered = ImGui::IsItemHovered();
        WidgetProbe::recordLastItem("help.replay");
        if (hovered)
            ImGui::GetWindowDrawList()->AddRectFilled(origin, {origin.x + rowWidth, origin.y + height},
                                                      ImGui::GetColorU32(withAlpha(SystemColor::primary, 0.05f)), 6);
        const ImVec2 after = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos({origin.x + 4.0f, origin.y + 6.0f});
        ImGui::PushStyleColor(ImGuiCol_Text, DirectTheme::accent);
        VIconLabel(localized("Replay Introduction").c_str(), VIconSymbol::play, 16.0f);
        ImGui::PopStyleColor();
        ImGui::SetCursorScreenPos(after);
        ImGui::Dummy({0, 0});
        if (pressed) model_.replayIntroduction();
    }
    gap(inset);
    ImGui::Unindent(inset);
}

void HelpGuideView::drawTopicPage(HelpTopic topic, const std::function<void(HelpTopic)>& openTopic, float width,
                                  float height)
{
    // A newly chosen page opens at its top.
    if (shownPage_ != topic) {
        // Pages share one child window and with it one scroll position, which would otherwise
        // carry over from the page before. As shownPage_ starts without a value, the first page
        // asks for the top too.
        shownPage_ = topic;
        scrollPageToTop_ = true;
    }
    if (scrollPageToTop_) {
        // Applies to the next window begun, so it must come directly before BeginChild, and the
        // flag is dropped at once so that later frames leave the user's scrolling alone.
        ImGui::SetNextWindowScroll({0.0f, 0.0f});
        scrollPageToTop_ = false;
    }
    ImGui::PushStyleColor(ImGuiCol_ChildBg, DirectTheme::backdrop);
    ImGui::BeginChild("##help.page", {width, height}, false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
    // The scrollbar is always present, so its width can be subtracted without checking and the
    // column does not shift between short and long pages.
    const float scrollable = width - ImGui::GetStyle().ScrollbarSize;
    const float column = std::min(pageMaximumWidth, scrollable);
    // Centres the column when there is room to spare. With 1000 scrollable points the column is
    // 680, left is 160 + 24 = 184 and the content is 632 wide; with 400 the column fills the
    // width, left is 24 and the content is 352.
    const float left = std::max(0.0f, (scrollable - column) * 0.5f) + pagePadding;
    const float contentWidth = std::max(1.0f, column - 2 * pagePadding);
    if (model_.showsCloseButton()) {
        ImGui::SetCursorPos({left, pagePadding * 0.5f});
        drawDoneButton();
    }
    // The top padding of 24 is split around the Done button, 12 above and 12 below; without the
    // button it is applied in one piece.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pagePadding * (model_.showsCloseButton() ? 0.5f : 1.0f));
    ImGui::SetCursorPosX(left);
    ImGui::Indent(left);
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::guideBody));
    drawPageContent(topic, openTopic, contentWidth);
    ImGui::PopFont();
    ImGui::Unindent(left);
    ImGui::Dummy({0, pagePadding});
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void HelpGuideView::drawPageContent(HelpTopic topic, const std::function<void(HelpTopic)>& openTopic,
                                    float contentWidth)
{
    // Taken after the caller's indent, so left and right bound the text column in window
    // coordinates. The dividers are drawn through the draw list and need the same edge in screen
    // coordinates.
    const float left = ImGui::GetCursorPosX();
    const float right = left + contentWidth;
    const float screenLeft = ImGui::GetCursorScreenPos().x;

    // Header: the icon beside the title.
    {
        constexpr float iconSize = 30.0f;
        const float top = ImGui::GetCursorPosY();
        accentIcon(symbol(topic), iconSize);
        ImGui::SameLine(0, 14.0f);
        ImGui::PushFont(DirectTheme::font(DirectTheme::Font::guideTitle));
        ImGui::SetCursorPosY(top + std::max(0.0f, (iconSize - ImGui::GetTextLineHeight()) * 0.5f));
        wrappedText(title(topic), right);
        ImGui::PopFont();
        // A short title ends above the icon's bottom edge, a wrapped one below it; the next block
        // starts under whichever reaches lower.
        ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), top + iconSize + ImGui::GetStyle().ItemSpacing.y));
    }
    gap(blockSpacing);
    wrappedText(overview(topic), right);
    gap(blockSpacing);

    const auto callout = [&](const std::string& heading, const std::string& body) {
        headline(heading, right);
        gap(8.0f);
        wrappedText(body, right, SystemColor::secondaryText);
    };
    callout(localizedHelpString("location"), location(topic));

    const std::vector<std::string> stepTexts = steps(topic);
    if (!stepTexts.empty()) {
        gap(blockSpacing);
        headline(localizedHelpString("steps"), right);
        for (size_t i = 0; i < stepTexts.size(); ++i) {
            gap(16.0f);
            const float top = ImGui::GetCursorPosY();
            ImGui::PushStyleColor(ImGuiCol_Text, DirectTheme::accent);
            const std::string number = helpStepNumber(static_cast<long long>(i + 1));
            ImGui::TextUnformatted(number.c_str(), number.c_str() + number.size());
            ImGui::PopStyleColor();
            // The text column starts at a fixed 22 + 12 = 34 points rather than behind the number,
            // so steps line up whether the number has one digit or two, and wrapped lines stay in
            // that column.
            ImGui::SetCursorPos({left + stepNumberColumn + 12.0f, top});
            wrappedText(stepTexts[i], right);
        }
    }

    if (topic == HelpTopic::controls) {
        gap(blockSpacing);
        constexpr float iconSize = 22.0f;
        bool first = true;
        for (const HelpTopic area : {HelpTopic::liveSet, HelpTopic::journeys, HelpTopic::cues,
                                     HelpTopic::presentation, HelpTopic::customization, HelpTopic::audio}) {
            if (!first) gap(14.0f);
            first = false;
            const float top = ImGui::GetCursorPosY();
            accentIcon(symbol(area), iconSize);
            const float bottomOfIcon = ImGui::GetCursorPosY();
            const float textLeft = left + iconSize + 12.0f;
            ImGui::SetCursorPos({textLeft, top});
            // The group makes its starting x the line start, so the location text falls under the
            // title instead of returning to the page's left edge.
            ImGui::BeginGroup();
            ImGui::PushFont(DirectTheme::font(DirectTheme::Font::headline));
            wrappedText(title(area), right);
            ImGui::PopFont();
            gap(4.0f);
            wrappedText(location(area), right, SystemColor::secondaryText);
            ImGui::EndGroup();
            // Moves back to the left edge and below the taller of icon and text, so a short text
            // does not let the next icon overlap this one.
            ImGui::SetCursorPos({left, std::max(ImGui::GetCursorPosY(), bottomOfIcon)});
        }
    }

    if (topic == HelpTopic::shortcuts) {
        gap(blockSpacing);
        const std::vector<KeyboardShortcutReference> rows = KeyboardShortcutReference::all();
        bool firstGroup = true;
        for (const auto group : {KeyboardShortcutReference::Group::performance,
                                 KeyboardShortcutReference::Group::navigationAndOutput,
                                 KeyboardShortcutReference::Group::editing}) {
            // A group without rows is passed over before its gap and heading are drawn, and
            // firstGroup stays set until a group really appears.
            if (std::none_of(rows.begin(), rows.end(), [&](const auto& row) { return row.group == group; })) continue;
            if (!firstGroup) gap(18.0f);
            firstGroup = false;
            headline(title(group), right);
            for (const KeyboardShortcutReference& row : rows) {
                if (row.group != group) continue;
                gap(18.0f);
                const ImVec2 actionSize = ImGui::CalcTextSize(row.action.c_str());
                // The keys are measured in the font they are drawn in; measured in the body font,
                // both the fit test and the right alignment would be off.
                ImGui::PushFont(DirectTheme::font(DirectTheme::Font::mono));
                const ImVec2 keysSize = ImGui::CalcTextSize(row.shortcut.c_str());
                ImGui::PopFont();
                const std::string probe = "help.shortcut." + row.id();
                // Wraps action and keys into a single item, so the probe recorded after EndGroup
                // covers the complete row in either arrangement.
                ImGui::BeginGroup();
                // One line needs at least 16 points between the two texts. In 352 points, an
                // action of 200 and keys of 120 need 336 and share a line; keys of 140 need 356
                // and go underneath.
                if (actionSize.x + 16.0f + keysSize.x <= contentWidth) {
                    const float top = ImGui::GetCursorPosY();
                    const float rowHeight = std::max(actionSize.y, keysSize.y);
                    ImGui::SetCursorPosY(top + (rowHeight - actionSize.y) * 0.5f);
                    ImGui::TextUnformatted(row.action.c_str());
                    ImGui::SetCursorPos({right - keysSize.x, top + (rowHeight - keysSize.y) * 0.5f});
                    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::mono));
                    ImGui::TextUnformatted(row.shortcut.c_str());
                    ImGui::PopFont();
                } else {
                    wrappedText(row.action, right);
                    gap(4.0f);
                    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::mono));
                    wrappedText(row.shortcut, right);
                    ImGui::PopFont();
                }
                ImGui::EndGroup();
                WidgetProbe::recordLastItem(probe.c_str());
                gap(18.0f);
                divider(screenLeft, contentWidth);
            }
        }
    }

    if (topic == HelpTopic::worlds) {
        gap(blockSpacing);
        drawWorldBrowser(contentWidth);
    }

    gap(blockSpacing);
    callout(localizedHelpString("tips"), tip(topic));

    gap(blockSpacing);
    headline(localizedHelpString("related"), right);
    for (const HelpTopic related : relatedTopics(topic)) {
        gap(12.0f);
        // The remaining rows are still drawn after a press, since the callback changes only the
        // model and not the topic this page is being drawn for.
        if (topicLabelButton(related, contentWidth, false)) openTopic(related);
    }
}

void HelpGuideView::drawWorldBrowser(float contentWidth)
{
    const float left = ImGui::GetCursorPosX();
    const float right = left + contentWidth;
    ImGui::SetNextItemWidth(contentWidth);
    const std::string hint = localizedHelpString("search");
    ImGui::InputTextWithHint("##help.worldSearch", hint.c_str(), &model_.worldQuery);
    WidgetProbe::recordLastItem("help.worldSearch");
    // The field above edits worldQuery in place, so the list already matches a character typed in
    // this frame.
    for (const VisualSystemDescriptor* world : model_.worldResults()) {
        gap(20.0f);
        const std::string& id = world->id.rawValue();
        // Each row uses the same ##world label, so the world's ID is what tells them apart. ImGui
        // stores the open state under it, and a world that a search hides comes back as it was.
        ImGui::PushID(id.c_str());
        const float top = ImGui::GetCursorPosY();
        // The node supplies only the arrow and a click area across the row; its label is hidden
        // because icon and name are drawn over it. NoTreePushOnOpen means an open node needs no
        // TreePop and does not indent its text.
        const bool open = ImGui::TreeNodeEx("##world", ImGuiTreeNodeFlags_SpanAvailWidth |
                                                           ImGuiTreeNodeFlags_NoTreePushOnOpen |
                                                           ImGuiTreeNodeFlags_FramePadding);
        const std::string probe = "help.world." + id;
        WidgetProbe::recordLastItem(probe.c_str());
        const ImVec2 after = ImGui::GetCursorPos();
        ImGui::SetCursorPos({left + ImGui::GetTreeNodeToLabelSpacing(), top});
        VIconLabel(world->displayName.c_str(), forVisualSystem(world->id), 22.0f);
        // The label may be taller than the tree node, so the row ends at the lower of the two.
        ImGui::SetCursorPos({left, std::max(after.y, ImGui::GetCursorPosY())});
        if (open) {
            gap(12.0f);
            wrappedText(world->localizedDescription(), right);
            const auto& parameters = VisualSystemCatalog::parameterDescriptors(world->id);
            for (const auto section : {VisualParameterSection::reactivity, VisualParameterSection::visual,
                                       VisualParameterSection::effects}) {
                std::string titles;
                for (const VisualParameterDescriptor& parameter : parameters) {
                    if (parameter.section != section) continue;
                    if (!titles.empty()) titles += ", ";
                    titles += parameter.title;
                }
                // A section in which the world has no parameters gets no heading. Otherwise its
                // titles run together in catalog order, as in "A, B".
                if (titles.empty()) continue;
                gap(12.0f);
                headline(sectionTitle(section), right);
                wrappedText(titles, right, SystemColor::secondaryText);
            }
            gap(12.0f);
        }
        ImGui::PopID();
    }
}

void HelpQuickTips()
{
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::callout));
    // Adds the remaining width to the cursor position, because the wrap edge is a window
    // coordinate.
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::headline));
    const std::string heading = localizedHelpString("tips");
    ImGui::TextUnformatted(heading.c_str(), heading.c_str() + heading.size());
    ImGui::PopFont();
    constexpr std::array<VIconSymbol, 3> icons = {VIconSymbol::microphone, VIconSymbol::manual, VIconSymbol::display};
    // Counts from 1 to match the text keys, onboarding.tip1 to onboarding.tip3, while the icons
    // are indexed from 0. Another tip needs an icon, a text under the next key and a higher bound
    // here.
    for (int n = 1; n <= 3; ++n) {
        gap(8.0f);
        const float left = ImGui::GetCursorPosX();
        const float top = ImGui::GetCursorPosY();
        accentIcon(icons[size_t(n - 1)], 16.0f);
        const float iconBottom = ImGui::GetCursorPosY();
        ImGui::SetCursorPos({left + 16.0f + 8.0f, top});
        wrappedText(localizedHelpString("onboarding.tip" + std::to_string(n)), right);
        ImGui::SetCursorPos({left, std::max(iconBottom, ImGui::GetCursorPosY())});
    }
    ImGui::PopFont();
}

} // namespace velorama::ui
