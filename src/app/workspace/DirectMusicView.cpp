/*
 * Draws the music pane: three source choices, then either the radio browser or a source picker
 * with the input section. The model holds the state and decides what is shown; the code here asks
 * it on each frame and passes clicks back. Picks made inside combos and lists are kept in locals
 * and applied once the loop or popup is finished, so a change cannot disturb what is being drawn.
 * The browser's lower area is measured at the end of a frame, and that height sizes the station
 * list on the next one.
 */
#include "app/workspace/DirectMusicView.h"

#include "app/coordinator/DirectWorkspace.h"
#include "app/workspace/PanelText.h"
#include "platform/Localization.h"
#include "ui/DirectTheme.h"
#include "ui/VIconPaths.h"
#include "ui/WidgetProbe.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>

namespace velorama::ui {

namespace {

constexpr float padding = 16.0f;
constexpr float rowPadding = 7.0f;

// GetColorU32 also multiplies in the style's global alpha, so hand-painted shapes fade together
// with ordinary widgets.
ImU32 color(const ImVec4& c) { return ImGui::GetColorU32(c); }

// The text is passed with its end pointer and without formatting, so a percent sign or "##" in a
// station name or message appears as written.
void text(const std::string& run)
{
    ImGui::TextUnformatted(run.c_str(), run.c_str() + run.size());
    WidgetProbe::recordLastText(run);
}

// A button whose face is a symbol (and an optional title under it), drawn over an invisible button.
bool symbolButton(const char* identifier, const char* symbol, ImVec2 size, float symbolSize, const ImVec4& ink,
                  bool filled = false)
{
    // Taken before the button is submitted, because the button moves the cursor on and the face
    // must be painted at the old position.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The inner label is the same for each symbol button, so the pushed identifier keeps their
    // ImGui IDs apart. Inside a repeated row the caller must push an ID of its own as well, as the
    // station list does.
    ImGui::PushID(identifier);
    const bool pressed = ImGui::InvisibleButton("button", size);
    ImGui::PopID();
    WidgetProbe::recordLastItem(identifier);
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const bool hovered = ImGui::IsItemHovered();
    list.AddRectFilled(at, {at.x + size.x, at.y + size.y},
                       color(filled ? DirectTheme::accent : ImVec4{1, 1, 1, hovered ? 0.12f : 0.06f}), 6.0f);
    drawIcon(list, symbol, {at.x + (size.x - symbolSize) * 0.5f, at.y + (size.y - symbolSize) * 0.5f}, symbolSize,
             color(filled ? ImVec4{0, 0, 0, 0.9f} : ink));
    // Painting the face submits no further item, so after the call the invisible button is still
    // the last item and a caller can test its hover state.
    return pressed;
}

} // namespace

DirectMusicView::DirectMusicView(DirectWorkspace& workspace)
    : DirectMusicView(DirectMusicContext::of(workspace), &workspace)
{
}

// Without a workspace signal_ stays empty, and both places that draw the level meter leave it out.
// The rest of the pane needs only the context.
DirectMusicView::DirectMusicView(DirectMusicContext context, DirectWorkspace* workspace) : model_(std::move(context))
{
    if (workspace) signal_.emplace(*workspace);
}

void DirectMusicView::draw()
{
    // Runs before anything is drawn, so the widgets below see whatever it changes in the model
    // within the same frame.
    model_.updateKeyedTask();
    ImGui::PushID("direct.musicPane");
    // The return value can be ignored: ImGui needs EndChild after BeginChild even when the child
    // is clipped, so the code between them simply runs.
    ImGui::BeginChild("direct.music", {0, 0}, false, ImGuiWindowFlags_NoBackground);
    drawChoices();
    if (!model_.isRadioSource()) drawPicker();
    ImGui::Separator();
    // The source is asked for anew, because drawChoices and drawPicker may both have passed a new
    // choice to the model since the frame began.
    if (model_.isRadioSource()) {
        drawBrowser();
    } else {
        ImGui::Indent(18.0f);
        ImGui::Dummy({0, 10.0f});
        drawInputSection();
        ImGui::Unindent(18.0f);
    }
    ImGui::EndChild();
    ImGui::PopID();
}

// MARK: Source choices and picker

void DirectMusicView::drawChoices()
{
    struct Entry {
        DirectMusicViewModel::Choice choice;
        const char* title;
        const char* symbol;
        const char* identifier;
    };
    static constexpr Entry entries[] = {
        {DirectMusicViewModel::Choice::radio, "Radio", "antenna.radiowaves.left.and.right", "direct.music.radio"},
        {DirectMusicViewModel::Choice::apps, "Apps", "laptopcomputer", "direct.music.apps"},
        {DirectMusicViewModel::Choice::input, "Input", "cable.connector", "direct.music.input"},
    };
    // ImGui adds its item spacing after the dummy, so that amount is taken off first. With a
    // spacing of 4 the dummy is 12 high and the gap comes to the full 16.
    ImGui::Dummy({0, padding - ImGui::GetStyle().ItemSpacing.y});
    const float left = ImGui::GetCursorPosX() + padding;
    const float width = std::max(30.0f, ImGui::GetContentRegionAvail().x - 2 * padding);
    // Two gaps of 8 separate three cells. A width of 316 gives cells of 100, starting 0, 108 and
    // 216 to the right of the left edge.
    const float each = (width - 16.0f) / 3.0f;
    ImFont* title = DirectTheme::font(DirectTheme::Font::callout);
    const float symbolSize = 22.0f;
    // Symbol, gap, title and 12 of vertical margin. A 13-pixel title needs exactly the minimum of
    // 54; a 16-pixel one raises the cell to 57.
    const float height = std::max(54.0f, symbolSize + 7.0f + title->FontSize + 12.0f);
    // Read once for the whole row, and a click is applied only after the loop, so one frame never
    // highlights two cells.
    const auto selected = model_.selectedChoice();
    std::optional<DirectMusicViewModel::Choice> clicked;
    for (size_t i = 0; i < 3; ++i) {
        if (i == 0) ImGui::SetCursorPosX(left);
        else ImGui::SameLine(left + i * (each + 8.0f));
        // The cell's corner, read before the invisible button moves the cursor; the background,
        // symbol, title and badge are placed from it.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::PushID(entries[i].identifier);
        if (ImGui::InvisibleButton("choice", {each, height})) clicked = entries[i].choice;
        ImGui::PopID();
        WidgetProbe::recordLastItem(entries[i].identifier);
        const bool on = entries[i].choice == selected;
        ImDrawList& list = *ImGui::GetWindowDrawList();
        list.AddRectFilled(at, {at.x + each, at.y + height},
                           color(on ? ImVec4{1, 1, 1, 0.16f} : ImVec4{1, 1, 1, ImGui::IsItemHovered() ? 0.09f : 0.05f}),
                           8.0f);
        const float top = at.y + (height - symbolSize - 7.0f - title->FontSize) * 0.5f;
        const ImU32 ink = color(on ? SystemColor::primary : SystemColor::primaryText);
        drawIcon(list, entries[i].symbol, {at.x + (each - symbolSize) * 0.5f, top}, symbolSize, ink);
        const std::string name = localized(entries[i].title);
        const float nameWidth = title->CalcTextSizeA(title->FontSize, FLT_MAX, 0, name.c_str()).x;
        list.PushClipRect(at, {at.x + each, at.y + height}, true);
        // Centres the title, but a name wider than the cell starts 2 pixels from the left edge, so
        // its beginning stays readable and the clip rectangle cuts the end.
        list.AddText(title, title->FontSize, {at.x + std::max(2.0f, (each - nameWidth) * 0.5f), top + symbolSize + 7.0f},
                     ink, name.c_str());
        if (on) {
            const float badge = DirectTheme::font(DirectTheme::Font::caption)->FontSize;
            drawIcon(list, "checkmark.circle.fill", {at.x + each - badge - 5.0f, at.y + 5.0f}, badge,
                     color(DirectTheme::accent));
        }
        list.PopClipRect();
    }
    ImGui::Dummy({0, padding - ImGui::GetStyle().ItemSpacing.y});
    if (clicked) model_.choose(*clicked);
}

void DirectMusicView::drawPicker()
{
    const auto entries = model_.pickerEntries();
    const std::string selection = model_.pickerSelection();
    // May find nothing when the model's selection is not among the entries; the combo then shows
    // no preview text.
    const auto chosen =
        std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == selection; });
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + padding);
    const std::string label = localized("Source");
    ImGui::AlignTextToFramePadding();
    text(label);
    ImGui::SameLine();
    const float width = std::max(40.0f, ImGui::GetContentRegionAvail().x - padding);
    ImGui::SetNextItemWidth(width);
    // The combo's corner, kept so that the preview can be painted over its frame afterwards.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    std::optional<std::string> picked;
    // The preview is drawn by hand below: device names are data, not labels.
    if (ImGui::BeginCombo("##direct.musicSource", "", ImGuiComboFlags_HeightLarge)) {
        for (size_t i = 0; i < entries.size(); ++i) {
            // The rows share the label "##entry", so the index tells them apart even when two
            // sources have the same title.
            ImGui::PushID(int(i));
            const bool isSelected = entries[i].id == selection;
            const ImVec2 rowAt = ImGui::GetCursorScreenPos();
            // The selectable has no visible label, and the title is painted over it. Used as a
            // label, a title containing "##" would be cut there and would also change the row's
            // ID.
            if (ImGui::Selectable("##entry", isSelected, 0, {0, ImGui::GetTextLineHeight()})) picked = entries[i].id;
            ImGui::GetWindowDrawList()->AddText(rowAt, color(SystemColor::primaryText), entries[i].title.c_str(),
                                                entries[i].title.c_str() + entries[i].title.size());
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    WidgetProbe::recordLastItem("direct.musicSource");
    if (chosen != entries.end()) {
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        // Leaves out the padding on both sides and the square arrow button, which is one frame
        // height wide. A width of 200 with padding 4 and frame height 20 leaves 172 for the name.
        const float textWidth = width - pad.x * 2 - ImGui::GetFrameHeight();
        ImDrawList& list = *ImGui::GetWindowDrawList();
        list.PushClipRect(at, {at.x + pad.x + std::max(1.0f, textWidth), at.y + ImGui::GetFrameHeight()}, true);
        list.AddText({at.x + pad.x, at.y + pad.y}, color(SystemColor::primaryText), chosen->title.c_str(),
                     chosen->title.c_str() + chosen->title.size());
        list.PopClipRect();
    }
    ImGui::Dummy({0, padding - ImGui::GetStyle().ItemSpacing.y});
    // Applied after the popup is closed and the preview painted. The id was copied, so it does not
    // depend on the entry list.
    if (picked) model_.chooseSource(*picked);
}

// MARK: Input section

void DirectMusicView::drawInputSection()
{
    // The wrap position is a window coordinate, hence the cursor's x is added. The 18 taken off
    // the right mirrors the indent that draw() sets on the left.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(40.0f, ImGui::GetContentRegionAvail().x - 18.0f));
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::headline));
    // Read after the headline font is pushed, so the icon matches the heading's height.
    const float iconSize = ImGui::GetFontSize();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    drawIcon(*ImGui::GetWindowDrawList(), "waveform", at, iconSize, color(SystemColor::primaryText));
    // The icon went to the draw list and took no layout space, so the cursor is moved past it by
    // hand.
    ImGui::SetCursorScreenPos({at.x + iconSize + 6.0f, at.y});
    text(localized("Listen to your music"));
    ImGui::PopFont();
    ImGui::PopTextWrapPos();
    // Measured again now that the cursor is back at the indent. The paragraphs and the meter share
    // this width.
    const float wrap = std::max(40.0f, ImGui::GetContentRegionAvail().x - 18.0f);
    auto wrapped = [&](DirectTheme::Font font, const std::string& run, const ImVec4& ink) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
        ImGui::PushFont(DirectTheme::font(font));
        ImGui::PushStyleColor(ImGuiCol_Text, ink);
        text(run);
        ImGui::PopStyleColor();
        ImGui::PopFont();
        ImGui::PopTextWrapPos();
    };
    wrapped(DirectTheme::Font::callout,
            localized("Play music in your usual app, or connect a microphone or audio interface. Velorama listens "
                      "without playing the captured sound back."),
            SystemColor::secondaryText);
    if (signal_) {
        // The child gives the meter a region of its own: DirectMusicSignalView::draw fills the
        // width available, which is now the wrapped width and not that of the pane.
        ImGui::BeginChild("signal", {wrap, 32.0f}, false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
        signal_->draw();
        ImGui::EndChild();
    }

    const auto state = model_.captureState();
    using Kind = DirectMusicViewModel::CaptureState::Kind;
    // Only these three kinds print a line, and the error alone is red. In other states the meter
    // above has to speak for itself.
    if (state.kind == Kind::error) wrapped(DirectTheme::Font::callout, state.text, SystemColor::red);
    else if (state.kind == Kind::stopped) wrapped(DirectTheme::Font::callout, state.text, SystemColor::secondaryText);
    else if (state.kind == Kind::preparing) wrapped(DirectTheme::Font::callout, state.text, SystemColor::secondaryText);
    // Tested apart from the capture state, so a playback issue can appear below a capture message.
    if (const auto& issue = model_.playbackIssue())
        wrapped(DirectTheme::Font::callout, *issue, SystemColor::secondaryText);

    // ImGui takes the ID only from the part starting at "###", so the button keeps its identity
    // when the translated label changes. The other labelled buttons here follow the same pattern.
    if (ImGui::Button((localized("Refresh inputs") + "###direct.refreshInputs").c_str())) model_.refreshInputs();
    WidgetProbe::recordLastItem("direct.refreshInputs");
    if (ImGui::Button((localized("Reconnect input") + "###direct.reconnectInput").c_str())) model_.reconnectInput();
    WidgetProbe::recordLastItem("direct.reconnectInput");
    if (ImGui::Button((localized("Open audio permissions\u2026") + "###direct.audioPermissions").c_str()))
        model_.openAudioPermissions();
    WidgetProbe::recordLastItem("direct.audioPermissions");
}

// MARK: Station browser

void DirectMusicView::drawBrowser()
{
    const float full = ImGui::GetContentRegionAvail().x;
    const float inner = std::max(40.0f, full - 2 * padding);
    const float left = ImGui::GetCursorPosX() + padding;

    // The genre picker and the favourites switch.
    ImGui::Dummy({0, padding - ImGui::GetStyle().ItemSpacing.y});
    ImGui::SetCursorPosX(left);
    // One frame height, which makes the star as tall as the combo beside it. With 300 inside the
    // margins and a frame height of 20, the combo gets 272, the gap 8 and the star 20.
    const float starSide = ImGui::GetFrameHeight();
    ImGui::SetNextItemWidth(std::max(40.0f, inner - starSide - 8.0f));
    const std::string genreName = displayName(model_.genre());
    std::optional<RadioGenre> chosenGenre;
    if (ImGui::BeginCombo("##direct.genre", genreName.c_str())) {
        for (const RadioGenre genre : allRadioGenres) {
            const std::string name = displayName(genre);
            if (ImGui::Selectable(name.c_str(), genre == model_.genre())) chosenGenre = genre;
        }
        ImGui::EndCombo();
    }
    WidgetProbe::recordLastItem("direct.genre");
    ImGui::SameLine(0, 8.0f);
    if (symbolButton("direct.favoritesOnly", model_.favoritesOnly ? "star.fill" : "star", {starSide, starSide},
                     starSide * 0.6f, SystemColor::primaryText, model_.favoritesOnly))
        model_.favoritesOnly = !model_.favoritesOnly;
    // Works because symbolButton leaves its invisible button as the last item. The "%s" keeps a
    // percent sign in a translation from being read as a format.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", localized("Favorite stations").c_str());
    if (chosenGenre) model_.chooseGenre(*chosenGenre);

    // The search field.
    ImGui::SetCursorPosX(left);
    ImGui::SetNextItemWidth(inner);
    // Edits the model's search text in place. drawStationList asks for the filtered stations
    // further down, so the new text is already set in the same frame.
    ImGui::InputTextWithHint("##direct.stationSearch", model_.searchPlaceholder().c_str(), &model_.search);
    WidgetProbe::recordLastItem("direct.stationSearch");

    auto note = [&](const std::string& run, DirectTheme::Font font) {
        ImGui::SetCursorPosX(left);
        ImGui::PushTextWrapPos(left + inner);
        ImGui::PushFont(DirectTheme::font(font));
        ImGui::PushStyleColor(ImGuiCol_Text, SystemColor::secondaryText);
        text(run);
        ImGui::PopStyleColor();
        ImGui::PopFont();
        ImGui::PopTextWrapPos();
    };
    if (model_.showsCachedNote())
        note(localized("Using the last available station directory."), DirectTheme::Font::caption);
    if (model_.showsProgress()) {
        // A small turning arc.
        const float side = 16.0f;
        ImGui::SetCursorPosX(left + (inner - side) * 0.5f);
        // The arc takes no layout space itself; this item reserves its square and supplies the
        // rectangle it is centred in.
        ImGui::Dummy({side, side});
        WidgetProbe::recordLastItem("direct.directoryProgress");
        const ImVec2 min = ImGui::GetItemRectMin();
        ImDrawList& list = *ImGui::GetWindowDrawList();
        // The angle grows by 6 radians a second, so a turn takes a little over one second. The arc
        // spans 4.5 radians, about 258 degrees, and its gap makes the turning visible.
        const float start = float(ImGui::GetTime()) * 6.0f;
        list.PathArcTo({min.x + side * 0.5f, min.y + side * 0.5f}, side * 0.4f, start, start + 4.5f, 16);
        list.PathStroke(color(SystemColor::secondaryText), 0, 2.0f);
    }
    if (const auto issue = model_.shownDirectoryIssue()) {
        note(*issue, DirectTheme::Font::callout);
        ImGui::SetCursorPosX(left);
        if (ImGui::Button((localized("Retry directory") + "###direct.retryDirectory").c_str()))
            model_.retryDirectory();
        WidgetProbe::recordLastItem("direct.retryDirectory");
    }

    // The list takes what the playback area and the form leave.
    const float listHeight = std::max(64.0f, ImGui::GetContentRegionAvail().y - bottomHeight_);
    drawStationList(listHeight);

    ImGui::Separator();
    const float bottomStart = ImGui::GetCursorPosY();
    ImGui::Indent(padding);
    // drawPlayback and drawCustomStream read this width back through CalcItemWidth, so it must be
    // pushed before either is called.
    ImGui::PushItemWidth(inner);
    ImGui::Dummy({0, 6.0f - ImGui::GetStyle().ItemSpacing.y});
    drawPlayback();
    ImGui::Dummy({0, 6.0f - ImGui::GetStyle().ItemSpacing.y});
    drawCustomStream();
    ImGui::PopItemWidth();
    ImGui::Unindent(padding);
    ImGui::Dummy({0, padding - ImGui::GetStyle().ItemSpacing.y});
    // Measured from below the separator; the two extra spacings cover the gaps after the list and
    // after the separator. Opening the stream form makes this larger, and the list shrinks one
    // frame later.
    bottomHeight_ = ImGui::GetCursorPosY() - bottomStart + ImGui::GetStyle().ItemSpacing.y * 2;
}

void DirectMusicView::drawStationList(float height)
{
    ImGui::BeginChild("direct.stations", {0, height}, false, ImGuiWindowFlags_NoBackground);
    const auto& stations = model_.filteredStations();
    const float width = std::max(40.0f, ImGui::GetContentRegionAvail().x - 2 * padding);
    ImFont* body = DirectTheme::font(DirectTheme::Font::body);
    ImFont* caption = DirectTheme::font(DirectTheme::Font::caption);
    // Fixed for each row: room for two name lines, a gap of 4 and one detail line. Fonts of 14 and
    // 11 give 14 + 28 + 4 + 11 = 57.
    const float rowHeight = rowPadding * 2 + body->FontSize * 2 + 4.0f + caption->FontSize;
    // Vertical spacing is zero so that a row advances by exactly rowHeight. The clipper multiplies
    // that height by the row index, and extra spacing would put rows out of step with the scroll
    // position.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8.0f, 0.0f});
    ImGuiListClipper clipper;
    clipper.Begin(int(stations.size()), rowHeight);
    // Copies, not pointers into the list, so they stay valid when the model changes its stations
    // in response.
    std::optional<RadioStation> play, star;
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const RadioStation& station = stations[size_t(i)];
            // Keyed by the station's id and not its index, so a row keeps its identity when
            // filtering moves it.
            ImGui::PushID(station.id.c_str(), station.id.c_str() + station.id.size());
            ImGui::SetCursorPosX(padding);
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const float starSide = 24.0f;
            // Stops short of the star so that the two buttons do not overlap: a width of 300
            // splits into 268, a gap of 8 and 24.
            const float playWidth = std::max(20.0f, width - starSide - 8.0f);
            if (ImGui::InvisibleButton("play", {playWidth, rowHeight})) play = station;
            const bool hovered = ImGui::IsItemHovered();
            ImDrawList& list = *ImGui::GetWindowDrawList();
            if (hovered)
                list.AddRectFilled(at, {at.x + playWidth, at.y + rowHeight}, color({1, 1, 1, 0.05f}), 6.0f);
            const bool current = model_.isCurrent(station);
            const ImU32 iconInk = color(current ? DirectTheme::accent : SystemColor::secondaryText);
            const float iconSize = 18.0f;
            // The waveform needs both conditions. The current station while playback is inactive
            // shows the play symbol, still in the accent colour.
            drawIcon(list, current && model_.isActive() ? "waveform" : "play.fill",
                     {at.x, at.y + (rowHeight - iconSize) * 0.5f}, iconSize, iconInk);
            const float textLeft = at.x + iconSize + 10.0f;
            const float textWidth = std::max(10.0f, playWidth - iconSize - 10.0f);
            // Measures the wrapped name and holds it between one and two lines, the same limit
            // drawLines gets below. A short name thus has its details directly under it, and the
            // block is centred in the row.
            const float nameHeight = std::min(
                body->FontSize * 2,
                std::max(body->FontSize, body->CalcTextSizeA(body->FontSize, FLT_MAX, textWidth, station.name.c_str(),
                                                             station.name.c_str() + station.name.size())
                                             .y));
            const float block = nameHeight + 4.0f + caption->FontSize;
            const float top = at.y + (rowHeight - block) * 0.5f;
            drawLines(list, body, {textLeft, top}, textWidth, station.name, 2, color(SystemColor::primaryText));
            drawLines(list, caption, {textLeft, top + nameHeight + 4.0f}, textWidth,
                      DirectMusicViewModel::stationDetails(station), 1, color(SystemColor::secondaryText));
            ImGui::SameLine(0, 8.0f);
            // SameLine returns to the top of the row, so the smaller star is lowered by half the
            // difference: 16.5 in a row of 57.
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (rowHeight - starSide) * 0.5f);
            const bool favorite = model_.isFavorite(station);
            if (symbolButton("star", favorite ? "star.fill" : "star", {starSide, starSide}, 16.0f,
                             favorite ? DirectTheme::accent : SystemColor::secondaryText))
                star = station;
            // The star ends partway down the row, so the cursor is put at the row's exact end for
            // the clipper. The empty item after it makes ImGui count that position in the content
            // size.
            ImGui::SetCursorScreenPos({at.x, at.y + rowHeight});
            ImGui::Dummy({0, 0});
            ImGui::PopID();
        }
    }
    clipper.End();
    ImGui::PopStyleVar();
    if (const auto empty = model_.emptyText()) {
        ImGui::SetCursorPosX(padding);
        ImGui::PushTextWrapPos(padding + width);
        ImGui::PushFont(DirectTheme::font(DirectTheme::Font::callout));
        ImGui::PushStyleColor(ImGuiCol_Text, SystemColor::secondaryText);
        text(*empty);
        ImGui::PopStyleColor();
        ImGui::PopFont();
        ImGui::PopTextWrapPos();
    }
    ImGui::EndChild();
    // After EndChild the child itself is the last item, so the probe records the whole list and
    // not its final row.
    WidgetProbe::recordLastItem("direct.stations");
    // From here on the station reference is no longer used, so the model is free to rebuild the
    // list.
    if (play) model_.playStation(*play);
    if (star) model_.toggleFavorite(*star);
}

// MARK: Playback area and custom stream

void DirectMusicView::drawPlayback()
{
    // The width pushed by drawBrowser. It is read before any SetNextItemWidth, which would
    // otherwise replace it.
    const float width = ImGui::CalcItemWidth();
    const bool active = model_.isActive();
    const ImVec2 rowAt = ImGui::GetCursorScreenPos();
    const float buttonSide = 40.0f;
    if (symbolButton("direct.radioPlayback", active ? "pause.fill" : "play.fill", {buttonSide, buttonSide}, 20.0f,
                     SystemColor::primaryText, true))
        model_.togglePlayback();
    ImGui::SameLine(0, 12.0f);
    ImFont* callout = DirectTheme::font(DirectTheme::Font::callout);
    ImFont* caption = DirectTheme::font(DirectTheme::Font::caption);
    const float columnLeft = rowAt.x + buttonSide + 12.0f;
    const float columnWidth = std::max(10.0f, width - buttonSide - 12.0f);
    const float block = callout->FontSize + 3.0f + caption->FontSize;
    const float top = rowAt.y + (buttonSide - block) * 0.5f;
    // Reserves the column beside the button, while both text lines are painted over it, centred on
    // the button's height. With fonts of 13 and 11 the block is 27 high and starts 6.5 down.
    ImGui::Dummy({columnWidth, buttonSide});
    ImDrawList& list = *ImGui::GetWindowDrawList();
    drawLines(list, callout, {columnLeft, top}, columnWidth, model_.stationTitle(), 1, color(SystemColor::primaryText));
    drawLines(list, caption, {columnLeft, top + callout->FontSize + 3.0f}, columnWidth, model_.statusLabel(), 1,
              color(SystemColor::secondaryText));

    // drawLines paints first and returns the height it used; the dummy then reserves that much, so
    // the next widget starts below the text.
    auto wrapped = [&](const std::string& run, int maxLines) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float height = drawLines(list, caption, at, width, run, maxLines, color(SystemColor::secondaryText));
        ImGui::Dummy({width, height});
    };
    if (const auto title = model_.streamTitle()) wrapped(*title, 2);
    if (const auto& issue = model_.playbackIssue()) {
        wrapped(*issue, 3);
        // Retry is offered only beneath a shown issue, and only if the model allows it.
        if (model_.showsRetryPlayback()) {
            if (ImGui::Button((localized("Retry playback") + "###direct.retryPlayback").c_str()))
                model_.retryPlayback();
            WidgetProbe::recordLastItem("direct.retryPlayback");
        }
    }
    if (signal_) {
        // The input section uses the same child name. The two do not clash because draw() takes
        // just one of the branches in a frame.
        ImGui::BeginChild("signal", {width, 32.0f}, false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
        signal_->draw();
        ImGui::EndChild();
    }

    const bool muted = model_.muted();
    const float side = ImGui::GetFrameHeight();
    if (symbolButton("direct.radioMute", muted ? "speaker.slash.fill" : "speaker.wave.2.fill", {side, side},
                     side * 0.65f, SystemColor::primaryText, muted))
        model_.setMuted(!muted);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(std::max(20.0f, width - side - ImGui::GetStyle().ItemSpacing.x));
    // The slider edits a local copy, and the model hears of it only on frames where the value
    // changes. AlwaysClamp also holds typed-in values to the range 0 to 1.
    float volume = model_.volume();
    if (ImGui::SliderFloat("##direct.radioVolume", &volume, 0.0f, 1.0f, "", ImGuiSliderFlags_AlwaysClamp))
        model_.setVolume(volume);
    WidgetProbe::recordLastItem("direct.radioVolume");
}

void DirectMusicView::drawCustomStream()
{
    // NoTreePushOnOpen means there is no TreePop to match, which is why the early return below
    // needs no cleanup.
    const bool open = ImGui::TreeNodeEx((localized("Add a stream") + "###direct.addStream").c_str(),
                                        ImGuiTreeNodeFlags_NoTreePushOnOpen);
    WidgetProbe::recordLastItem("direct.addStream");
    if (!open) return;
    ImGui::Dummy({0, 8.0f - ImGui::GetStyle().ItemSpacing.y});
    const float width = ImGui::CalcItemWidth();
    ImGui::SetNextItemWidth(width);
    // With EnterReturnsTrue the result is true on Enter and not on each keystroke, so typing alone
    // does not submit the address.
    const bool submitted = ImGui::InputTextWithHint("##direct.customURL", localized("HTTPS MP3 or AAC stream URL").c_str(),
                                                    &model_.customURL, ImGuiInputTextFlags_EnterReturnsTrue);
    WidgetProbe::recordLastItem("direct.customURL");
    // Asked after the text field, so an edit made in this frame already counts. It governs the
    // button only; Enter in the field goes straight to addCustomStream.
    ImGui::BeginDisabled(!model_.canAddCustomStream());
    const bool added = ImGui::Button((localized("Add and play") + "###direct.addAndPlay").c_str());
    ImGui::EndDisabled();
    WidgetProbe::recordLastItem("direct.addAndPlay");
    if (model_.customIssue) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::PushFont(DirectTheme::font(DirectTheme::Font::caption));
        ImGui::PushStyleColor(ImGuiCol_Text, SystemColor::red);
        text(*model_.customIssue);
        ImGui::PopStyleColor();
        ImGui::PopFont();
        ImGui::PopTextWrapPos();
    }
    // Runs after the issue text was drawn, so a message set by this call appears on the next
    // frame.
    if (submitted || added) model_.addCustomStream();
}

} // namespace velorama::ui
