/*
 * Draws the whole workspace window with ImGui, once per frame. Either the layer editor fills the
 * window, or it is split into a toolbar, a main row with side panel and stage, and a bottom bar,
 * with the notice, sheets and alerts on top. State is read from the port while drawing, and
 * presses go to the window model or back to the port. The music, look and screen panes, the
 * sheets' contents and the layer editor are built when first shown and dropped when a frame finds
 * them gone. The preview and the layer editor have a surface each, and showing one detaches the
 * other.
 */
#include "app/workspace/DirectWorkspaceView.h"

#include "app/workspace/DirectLookView.h"
#include "app/workspace/DirectMusicView.h"
#include "app/workspace/DirectRotationView.h"
#include "app/workspace/LiveInspectorPanel.h"
#include "app/workspace/CoordinatorEditorPort.h"
#include "composition/editor/SavedLookLayerEditorView.h"

#include "app/coordinator/AppCoordinator.h"
#include "app/coordinator/DirectWorkspace.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "session/PerformanceSession.h"
#include "ui/DesktopInterfaceSettings.h"
#include "ui/DirectTheme.h"
#include "ui/OpaqueFill.h"
#include "ui/PreviewSurfaceView.h"
#include "ui/ReferenceDateClock.h"
#include "ui/VeloramaWordmark.h"
#include "ui/VIconPaths.h"
#include "ui/WidgetProbe.h"
#include "app/workspace/DirectPerformView.h"
#include "app/workspace/DirectScreenView.h"
#include "app/workspace/DirectWorkspacePort.h"

#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

namespace velorama::ui {

namespace {

// Heights and widths are in ImGui units. The main row gets what the two bars and the one-unit
// divider leave: in a window 800 high, 800 - (52 + 84 + 1) = 663.
constexpr float toolbarHeight = 52.0f;
constexpr float bottomBarHeight = 84.0f;
constexpr float wordmarkMaximumWidth = 172.0f;
constexpr float wordmarkHeight = 29.0f;
// Panes place their content by hand at fixed offsets, so scrolling the window or a panel container
// would shift everything; a pane that needs to scroll has to do so inside itself.
constexpr ImGuiWindowFlags paneFlags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;

// GetColorU32 multiplies the colour by the current style alpha. That is what lets text, icons and
// fills made through color() and white() fade together with a panel while it opens or closes;
// IM_COL32_WHITE does not follow that alpha.
ImU32 color(const ImVec4& c) { return ImGui::GetColorU32(c); }
ImU32 white(float opacity) { return ImGui::GetColorU32(ImVec4{1, 1, 1, opacity}); }

// Data texts (names, stations, errors) go out verbatim, never as format strings.
void dataText(const std::string& text) { ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size()); }

// Text cut at its end with "…" when it is wider than `width`.
std::string truncated(const std::string& text, float width)
{
    // Measured in the font that is current, so the caller pushes the font it will draw with before
    // calling.
    if (ImGui::CalcTextSize(text.c_str()).x <= width) return text;
    std::string cut = text;
    // The ellipsis is part of the measured width. If not even one character fits, the loop ends on
    // an empty string and the result is "…" alone, which may still be wider than asked.
    while (!cut.empty() && ImGui::CalcTextSize((cut + "…").c_str()).x > width) {
        // One whole UTF-8 character at a time: its continuation bytes, then its lead byte.
        while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80) cut.pop_back();
        // Removes the lead byte, or a plain ASCII character. For "é", stored as C3 A9, the loop
        // above takes A9 and this takes C3, so a character is never left cut in half.
        if (!cut.empty()) cut.pop_back();
    }
    return cut + "…";
}

// Draws the line only and leaves the cursor where it was, so callers step over its one unit
// themselves. The half-unit shift puts a line of width 1 on the middle of a pixel, where it stays
// sharp.
void divider(bool vertical, float length)
{
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList& list = *ImGui::GetWindowDrawList();
    if (vertical) list.AddLine({at.x + 0.5f, at.y}, {at.x + 0.5f, at.y + length}, color(DirectTheme::hairline));
    else list.AddLine({at.x, at.y + 0.5f}, {at.x + length, at.y + 0.5f}, color(DirectTheme::hairline));
}

} // namespace

// Builds the port over the real objects, lets the next constructor do the common part and then
// adds what needs the workspace itself. The services are copied, not moved: the same argument list
// reads the output and analytics from them, and C++ does not fix the order in which arguments are
// evaluated.
DirectWorkspaceView::DirectWorkspaceView(AppCoordinator& coordinator, DirectWorkspace& workspace,
                                         DirectWorkspaceViewServices services)
    : DirectWorkspaceView(coordinator.session(),
                          std::make_unique<DirectWorkspacePort>(coordinator, workspace, services.output, services.analytics),
                          services)
{
    // The cast is sound because this constructor has just made the port as a DirectWorkspacePort.
    // Views built by the other constructors get no change sources here.
    model_->observe(static_cast<DirectWorkspacePort&>(port_).changeSources());
    // The Perform pane cannot open the sheet itself. It only asks the model, and
    // drawSheetsAndAlerts opens the popup once the model says it is shown.
    perform_ = std::make_unique<DirectPerformView>(coordinator, workspace, [this] { model_->beginSaveSetup(); });
    workspace_ = &workspace;
    // The layer editor gets a surface of its own, in the editor role, apart from the preview on
    // the stage. It is made before the editor port, which takes a plain pointer to it.
    editorPreview_ = std::make_unique<PreviewSurfaceView>(session_, services_.output, false,
                                                          OutputPresentationRole::editor, services_.hostWindow,
                                                          services_.notifications);
    editorPort_ = std::make_unique<CoordinatorEditorPort>(coordinator, editorPreview_.get());
}

// Owns the port. Members are initialised in the order of their declaration, not of this list, so
// ownedPort_ has to be declared before port_, and port_ before model_, which is built on it.
DirectWorkspaceView::DirectWorkspaceView(PerformanceSession& session, std::unique_ptr<DirectWorkspaceWindowPort> port,
                                         DirectWorkspaceViewServices services)
    : session_(session), services_(std::move(services)), ownedPort_(std::move(port)), port_(*ownedPort_),
      model_(std::make_unique<DirectWorkspaceWindowModel>(port_, services_.windows)),
      preview_(std::make_unique<PreviewSurfaceView>(session_, services_.output, false, OutputPresentationRole::preview,
                                                    services_.hostWindow, services_.notifications))
{
}

// Borrows the port, which must outlive the view. As only the first constructor fills in
// workspace_, perform_ and editorPort_, a view made here draws its side panels with a header and
// no content, and no layer editor.
DirectWorkspaceView::DirectWorkspaceView(PerformanceSession& session, DirectWorkspaceWindowPort& port,
                                         DirectWorkspaceViewServices services)
    : session_(session), services_(std::move(services)), port_(port),
      model_(std::make_unique<DirectWorkspaceWindowModel>(port_, services_.windows)),
      preview_(std::make_unique<PreviewSurfaceView>(session_, services_.output, false, OutputPresentationRole::preview,
                                                    services_.hostWindow, services_.notifications))
{
}

// Defaulted here, where the headers above make the types of the owned views complete, as
// unique_ptr needs in order to delete them.
DirectWorkspaceView::~DirectWorkspaceView() = default;

// One source of time for the notice and the panel animation; a clock given in the services
// replaces the system's.
double DirectWorkspaceView::now() const { return (services_.clock ? *services_.clock : systemClock()).now(); }

void DirectWorkspaceView::handleExitCommand() { model_->exitCommand(); }

bool DirectWorkspaceView::handleFileDrop(std::vector<std::filesystem::path> files, ImVec2 point)
{
    // The editor object stays until the next draw after it is closed, so its existence alone is
    // not enough: the port must also say that it is still presented. The result tells whether the
    // editor took the files.
    if (!layerEditor_ || !port_.isLayerEditorPresented()) return false;
    return layerEditor_->handleFileDrop(std::move(files), point).has_value();
}

void DirectWorkspaceView::fileDropBegan(ImVec2 point)
{
    if (layerEditor_) layerEditor_->dropBegan(point);
}

void DirectWorkspaceView::windowFocusLost()
{
    if (layerEditor_) layerEditor_->focusLost();
}

void DirectWorkspaceView::draw()
{
    const double time = now();
    const bool appReduceMotion =
        services_.defaults && services_.defaults->boolValue(reduceMotionPreferenceKey).value_or(false);
    // The model gets both the desktop's setting and the application's own preference. Without a
    // preference store, or with nothing stored, the latter counts as off. This runs before
    // anything is drawn, so that the whole frame uses one answer.
    model_->setReduceMotion(desktopInterfaceSettings().reduceMotion, appReduceMotion);
    model_->updateNotice(time);

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    // The zero padding and spacing let the toolbar, row and bars meet without gaps. Panels and
    // sheets push their own spacing, and both values are popped only after End.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0});
    ImGui::PushStyleColor(ImGuiCol_WindowBg, DirectTheme::backdrop);
    // The panes cover the whole window, so the window paints no background of
    // its own: on a software rasteriser every full-window layer costs.
    const bool editorShown = port_.isLayerEditorPresented();
    // Read once above and used for the flags and the branch alike, so one frame cannot mix the two
    // layouts. Only the layer editor gets a painted background.
    ImGui::Begin("Velorama##workspace", nullptr,
                 (editorShown ? 0 : ImGuiWindowFlags_NoBackground) | ImGuiWindowFlags_NoDecoration |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav | paneFlags);
    ImGui::PushStyleColor(ImGuiCol_CheckMark, DirectTheme::accent);

    if (editorShown) {
        // The layer editor takes the whole window; the preview lets its surface go meanwhile.
        preview_->detach();
        if (editorPort_) {
            // Built on first use and kept while the editor is shown, so its state lasts from frame
            // to frame.
            if (!layerEditor_) layerEditor_ = std::make_unique<editor::SavedLookLayerEditorView>(*editorPort_);
            layerEditor_->draw();
        }
    } else {
        // Made afresh, with its appear action, each time the editor shows.
        layerEditor_.reset();
        if (editorPreview_) editorPreview_->detach();
        const bool clean = port_.isCleanPreview();
        const float height = viewport->Size.y;
        if (!clean) drawToolbar();
        // In a clean preview there are no bars, so the row takes the full height. Otherwise the
        // extra 1 is the divider above the bottom bar; a window lower than the bars gives a
        // negative height, which is raised to 0.
        const float rowHeight = height - (clean ? 0.0f : toolbarHeight + bottomBarHeight + 1.0f);
        drawMainRow(std::max(0.0f, rowHeight));
        if (!clean) {
            divider(false, viewport->Size.x);
            // The divider does not move the cursor, so this empty item takes up the one unit that
            // was set aside for it.
            ImGui::Dummy({viewport->Size.x, 1.0f});
            drawBottomBar(bottomBarHeight);
        }
        drawNotice();
        // Looks for a popup at any level, which includes open menus as well as the sheets. The
        // test has to come before drawSheetsAndAlerts: that call may close a sheet on Escape, and
        // the same key press would then also run the exit command.
        const bool modalOpen = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
        // A text field that has the keyboard keeps its Escape.
        if (!modalOpen && !ImGui::GetIO().WantTextInput &&
            ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
            handleExitCommand();
    }
    // Runs in both layouts, so a sheet or an issue can also appear over the layer editor.
    drawSheetsAndAlerts();
    // The screen pane lives while it is shown: its display handler goes with it.
    if (!screenDrawn_) screen_.reset();
    screenDrawn_ = false;
    if (!musicDrawn_) music_.reset();
    musicDrawn_ = false;
    if (!lookDrawn_) look_.reset();
    lookDrawn_ = false;

    // The pops mirror the pushes: the check mark colour was pushed inside the window, the
    // background and the two style values before it.
    ImGui::PopStyleColor();
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
}

// MARK: Toolbar

void DirectWorkspaceView::drawToolbar()
{
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImDrawList& list = *ImGui::GetWindowDrawList();
    addOpaqueFill(list, origin, {origin.x + width, origin.y + toolbarHeight}, color(DirectTheme::panel));

    // The wordmark, centred, without music: the toolbar's logo stays still.
    if (services_.device && !wordmark_) {
        // Static, so one timeline serves every wordmark and is never destroyed before one that was
        // built on it.
        static const ReferenceDateClock timeline;
        wordmark_ = std::make_unique<VeloramaWordmark>(*services_.device, timeline);
    }
    if (wordmark_) {
        const float itemWidth = std::min(wordmarkMaximumWidth, width);
        // Centred in both directions. In a toolbar 1200 wide the left edge is (1200 - 172) / 2 =
        // 514 from the origin, and the top is (52 - 29) / 2 = 11.5 down. A window narrower than
        // the wordmark starts it at the left edge.
        ImGui::SetCursorScreenPos({origin.x + (width - itemWidth) * 0.5f, origin.y + (toolbarHeight - wordmarkHeight) * 0.5f});
        wordmark_->draw(wordmarkMaximumWidth, wordmarkHeight, 0.0f, AudioActivityState::silent, model_->reducesMotion());
        WidgetProbe::recordLastItem("direct.wordmark");
    } else {
        // Without a graphics device the name is drawn as plain text in the same place.
        ImGui::PushFont(DirectTheme::font(DirectTheme::Font::title));
        const ImVec2 wordmark = ImGui::CalcTextSize("Velorama");
        list.AddText({origin.x + (width - wordmark.x) * 0.5f, origin.y + (toolbarHeight - wordmark.y) * 0.5f},
                     color(DirectTheme::accent), "Velorama");
        ImGui::PopFont();
    }

    // Perform (title and icon), then Settings (icon only), at the trailing end.
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::label));
    const float iconSize = 18.0f;
    const float settingsWidth = 36.0f;
    const float performWidth = iconSize + 8.0f + ImGui::CalcTextSize("Perform").x + 20.0f;
    const float buttonHeight = 32.0f;
    const float y = origin.y + (toolbarHeight - buttonHeight) * 0.5f;
    // Laid out from the right edge inwards. At a width of 1200, Settings starts at 1200 - 16 - 36
    // = 1148, and Perform ends 12 before it, at 1136.
    const float settingsX = origin.x + width - 16.0f - settingsWidth;
    const float performX = settingsX - 12.0f - performWidth;

    ImGui::SetCursorScreenPos({performX, y});
    // Comparing an empty optional with a panel gives false, so no open panel needs no case of its
    // own. The value is taken before the press is handled, so a press changes the highlight from
    // the next frame on.
    const bool performOpen = port_.panel() == DirectPanel::perform;
    if (ImGui::InvisibleButton("direct.perform", {performWidth, buttonHeight}))
        model_->togglePanel(DirectPanel::perform);
    WidgetProbe::recordLastItem("direct.perform");
    if (ImGui::IsItemHovered() || performOpen)
        list.AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), white(performOpen ? 0.12f : 0.07f), 8.0f);
    const ImU32 performColor = performOpen ? color(DirectTheme::accent) : white(0.85f);
    drawIcon(list, "slider.horizontal.3", {performX + 10.0f, y + (buttonHeight - iconSize) * 0.5f}, iconSize,
             performColor);
    list.AddText({performX + 10.0f + iconSize + 8.0f, y + (buttonHeight - ImGui::GetTextLineHeight()) * 0.5f},
                 performColor, "Perform");

    ImGui::SetCursorScreenPos({settingsX, y});
    // The button comes first in the condition because it must be submitted every frame, even
    // without an action. With the order reversed and no openSettings, there would be no button,
    // and the probe and hover test below would refer to Perform.
    if (ImGui::InvisibleButton("direct.settings", {settingsWidth, buttonHeight}) && services_.openSettings)
        services_.openSettings();
    WidgetProbe::recordLastItem("direct.settings");
    if (ImGui::IsItemHovered()) {
        list.AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), white(0.07f), 8.0f);
        ImGui::SetTooltip("Settings");
    }
    drawIcon(list, "gearshape", {settingsX + (settingsWidth - iconSize) * 0.5f, y + (buttonHeight - iconSize) * 0.5f},
             iconSize, white(0.85f));
    ImGui::PopFont();

    // The buttons left the cursor somewhere inside the toolbar. It is put back at the left edge
    // below it, where the main row starts.
    ImGui::SetCursorScreenPos({origin.x, origin.y + toolbarHeight});
}

// MARK: Main row

void DirectWorkspaceView::drawMainRow(float height)
{
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float presence = model_->panelPresence(now());
    const auto leading = model_->panelAt(PanelEdge::leading);
    const auto trailing = model_->panelAt(PanelEdge::trailing);
    // A panel's width grows with its presence, and the stage gets the rest. With a row of 1200 and
    // a leading panel 320 wide at presence 0.5, the panel takes 160, the divider 1 and the stage
    // 1039. The floor of 0 keeps a narrow window from giving the stage a negative width.
    const float leadingWidth = leading ? directPanelLayout(*leading).width * presence : 0.0f;
    const float trailingWidth = trailing ? directPanelLayout(*trailing).width * presence : 0.0f;
    const float dividers = (leading ? 1.0f : 0.0f) + (trailing ? 1.0f : 0.0f);
    const float stageWidth = std::max(0.0f, width - leadingWidth - trailingWidth - dividers);

    // x runs from left to right over panel, divider, stage, divider and panel. The cursor is set
    // anew before each part, since a part may leave it anywhere.
    float x = origin.x;
    if (leading) {
        ImGui::SetCursorScreenPos({x, origin.y});
        drawPanelContainer(*leading, leadingWidth, height);
        x += leadingWidth;
        ImGui::SetCursorScreenPos({x, origin.y});
        divider(true, height);
        x += 1.0f;
    }
    ImGui::SetCursorScreenPos({x, origin.y});
    drawStage(stageWidth, height);
    x += stageWidth;
    if (trailing) {
        ImGui::SetCursorScreenPos({x, origin.y});
        divider(true, height);
        x += 1.0f;
        ImGui::SetCursorScreenPos({x, origin.y});
        drawPanelContainer(*trailing, trailingWidth, height);
    }
    ImGui::SetCursorScreenPos({origin.x, origin.y + height});
}

void DirectWorkspaceView::drawPanelContainer(DirectPanel panel, float width, float height)
{
    const DirectPanelLayout& layout = directPanelLayout(panel);
    const float presence = model_->panelPresence(now());
    // Multiplied into the alpha already in force rather than replacing it, so the whole panel,
    // content included, fades as it widens.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * presence);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, DirectTheme::panel);
    const std::string id = std::string("panel.") + std::string(layout.title);
    // The panel's colour is filled by a clear while it is opaque, not as ImGui's background.
    ImGui::BeginChild(id.c_str(), {std::max(1.0f, width), std::max(1.0f, height)}, false,
                      paneFlags | ImGuiWindowFlags_NoBackground);
    const ImVec2 panelMin = ImGui::GetWindowPos();
    const ImVec2 panelMax{panelMin.x + ImGui::GetWindowSize().x, panelMin.y + ImGui::GetWindowSize().y};
    WidgetProbe::record(id.c_str(), panelMin, panelMax);
    // The last argument replaces the current clip rectangle instead of narrowing it, so the fill
    // reaches the panel's very edges.
    ImGui::GetWindowDrawList()->PushClipRect(panelMin, panelMax, false);
    addOpaqueFill(*ImGui::GetWindowDrawList(), panelMin, panelMax, ImGui::GetColorU32(ImGuiCol_ChildBg));
    ImGui::GetWindowDrawList()->PopClipRect();

    // Header: title, spacer, close button; 18 points all round.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList& list = *ImGui::GetWindowDrawList();
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::headline));
    const float lineHeight = ImGui::GetTextLineHeight();
    // 18 above and below the taller of the text line and 20, so the header is 56 high for any line
    // up to 20.
    const float headerHeight = 18.0f * 2 + std::max(lineHeight, 20.0f);
    // The title is drawn by its begin and end pointers and needs no terminating null.
    list.AddText({origin.x + 18.0f, origin.y + (headerHeight - lineHeight) * 0.5f}, white(0.92f), layout.title.data(),
                 layout.title.data() + layout.title.size());
    ImGui::PopFont();
    const float closeSize = 22.0f;
    ImGui::SetCursorScreenPos({origin.x + width - 18.0f - closeSize, origin.y + (headerHeight - closeSize) * 0.5f});
    // The id "close" can be the same in both panels, because ImGui combines it with the id of the
    // child window around it.
    if (ImGui::InvisibleButton("close", {closeSize, closeSize})) model_->closePanel();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Close panel");
    drawIcon(list, "xmark", {ImGui::GetItemRectMin().x + 4, ImGui::GetItemRectMin().y + 4}, closeSize - 8,
             ImGui::IsItemHovered() ? white(0.9f) : white(0.55f));
    ImGui::SetCursorScreenPos({origin.x, origin.y + headerHeight});
    divider(false, width);
    // Content starts below the header and its one-unit divider, with ordinary item spacing in
    // place of the window's zero.
    ImGui::SetCursorScreenPos({origin.x, origin.y + headerHeight + 1.0f});

    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, 6});
    drawPanelContent(panel);
    ImGui::PopStyleVar();

    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
}

void DirectWorkspaceView::drawPanelContent(DirectPanel panel)
{
    // The Perform pane is made in the constructor and kept, so it has no drawn flag. The three
    // below are made on demand, and each sets its flag after drawing, or the end of the frame
    // would destroy it and lose its state.
    if (panel == DirectPanel::perform && perform_) perform_->draw();
    if (panel == DirectPanel::look && workspace_) {
        if (!look_) look_ = std::make_unique<DirectLookView>(*workspace_, services_.device, services_.thumbnails);
        look_->draw();
        lookDrawn_ = true;
    }
    if (panel == DirectPanel::music && workspace_) {
        if (!music_) music_ = std::make_unique<DirectMusicView>(*workspace_);
        music_->draw();
        musicDrawn_ = true;
    }
    if (panel == DirectPanel::screen && workspace_) {
        if (!screen_) {
            DirectScreenViewServices services;
            services.screens = services_.screens;
            services.events = services_.events;
            // The pane reports back through the model instead of changing the layout itself.
            // Capturing this is fine because the view owns the pane.
            services.cleanPreview = [this] { model_->enterCleanPreview(); };
            services.openSettings = services_.openSettings;
            screen_ = std::make_unique<DirectScreenView>(*workspace_, std::move(services));
        }
        screen_->draw();
        screenDrawn_ = true;
    }
}

// MARK: Stage

void DirectWorkspaceView::drawStage(float width, float height)
{
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList& list = *ImGui::GetWindowDrawList();
    WidgetProbe::record("direct.preview", origin, {origin.x + width, origin.y + height});
    preview_->draw({width, height});

    // The stage is the window's cleared black around the picture: nothing to paint there.
    const auto box = preview_->lastBox();
    if (box && port_.isLaptopPreviewPaused()) {
        // The paused notice, along the top of the picture.
        ImGui::PushFont(DirectTheme::font(DirectTheme::Font::callout));
        const char* text = "Laptop preview paused · screen stays live";
        const ImVec2 size = ImGui::CalcTextSize(text);
        const float iconSize = size.y;
        const float capsuleWidth = iconSize + 6.0f + size.x + 20.0f;
        const float capsuleHeight = size.y + 20.0f;
        // Centred on the picture, not on the stage, which may be wider. With a picture 800 wide
        // starting at 100 and a capsule of 320, the left edge is 100 + 240 = 340.
        const ImVec2 min{box->origin.x + (box->size.x - capsuleWidth) * 0.5f, box->origin.y + 16.0f};
        list.AddRectFilled(min, {min.x + capsuleWidth, min.y + capsuleHeight}, color({0.12f, 0.12f, 0.12f, 0.82f}),
                           capsuleHeight * 0.5f);
        drawIcon(list, "display", {min.x + 10.0f, min.y + 10.0f}, iconSize, white(0.9f));
        list.AddText({min.x + 10.0f + iconSize + 6.0f, min.y + 10.0f}, white(0.9f), text);
        WidgetProbe::record("direct.previewPaused", min, {min.x + capsuleWidth, min.y + capsuleHeight});
        ImGui::PopFont();
    }

    if (port_.isCleanPreview()) {
        // The exit button, bottom-leading, padded 20 points.
        ImGui::PushFont(DirectTheme::font(DirectTheme::Font::label));
        const char* label = "Exit preview";
        const ImVec2 text = ImGui::CalcTextSize(label);
        const float iconSize = 16.0f;
        const ImVec2 size{14.0f + iconSize + 8.0f + text.x + 14.0f, 36.0f};
        const ImVec2 min{origin.x + 20.0f, origin.y + height - 20.0f - size.y};
        ImGui::SetCursorScreenPos(min);
        // The button is submitted before its shape is drawn, because the fill depends on whether
        // it is hovered. Fill, outline, icon and label then follow in painting order.
        if (ImGui::InvisibleButton("direct.exitPreview", size)) model_->exitCleanPreview();
        WidgetProbe::recordLastItem("direct.exitPreview");
        list.AddRectFilled(min, {min.x + size.x, min.y + size.y},
                           ImGui::IsItemHovered() ? white(0.24f) : white(0.16f), size.y * 0.5f);
        list.AddRect(min, {min.x + size.x, min.y + size.y}, white(0.22f), size.y * 0.5f);
        drawIcon(list, "arrow.down.right.and.arrow.up.left", {min.x + 14.0f, min.y + (size.y - iconSize) * 0.5f},
                 iconSize, white(0.95f));
        list.AddText({min.x + 14.0f + iconSize + 8.0f, min.y + (size.y - text.y) * 0.5f}, white(0.95f), label);
        ImGui::PopFont();
    } else {
        drawStageOverlay(origin, {width, height});
    }
    ImGui::SetCursorScreenPos({origin.x, origin.y + height});
}

void DirectWorkspaceView::drawStageOverlay(ImVec2 origin, ImVec2 size)
{
    // Drawn only, never a widget: clicks reach the preview below.
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const bool frozen = port_.isFrozen();
    const bool blackout = port_.isBlackout();
    const std::string title = port_.activeVisualTitle();
    std::string source = port_.musicSourceTitle();
    // The status is joined to the source before the text is cut, so in a narrow stage the end of
    // the status is what goes first.
    if (const auto status = port_.radioStatus()) source += " · " + *status;

    ImFont* caption = DirectTheme::font(DirectTheme::Font::caption);
    ImFont* titleFont = DirectTheme::font(DirectTheme::Font::title);
    ImFont* callout = DirectTheme::font(DirectTheme::Font::callout);
    // Leaves a margin of 24 and a padding of 14 on both sides, within 60 to 420. A stage 1000 wide
    // allows 924, so 420 is used; one 300 wide gives 224.
    const float maxText = std::max(60.0f, std::min(420.0f, size.x - 24.0f * 2 - 14.0f * 2));
    // The font is pushed only for the cut, as truncated() measures in the current font. The
    // drawing below names its font explicitly.
    const std::string shownTitle = [&] {
        ImGui::PushFont(titleFont);
        std::string t = truncated(title, maxText);
        ImGui::PopFont();
        return t;
    }();
    const std::string shownSource = [&] {
        ImGui::PushFont(callout);
        std::string t = truncated(source, maxText);
        ImGui::PopFont();
        return t;
    }();
    const auto measure = [](ImFont* font, const std::string& text) {
        return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.c_str(), text.c_str() + text.size());
    };
    const float flagsHeight = (frozen || blackout) ? caption->FontSize : 0.0f;
    const ImVec2 titleSize = measure(titleFont, shownTitle);
    const ImVec2 sourceSize = measure(callout, shownSource);
    // Has to add up the same steps as the drawing of the flags below: icon, 4, word, and 8 between
    // the two. A change in one place needs the same change in the other, or the box no longer
    // fits.
    float flagsWidth = 0;
    if (frozen) flagsWidth += caption->FontSize + 4 + measure(caption, "Frozen").x;
    if (frozen && blackout) flagsWidth += 8;
    if (blackout) flagsWidth += caption->FontSize + 4 + measure(caption, "Blackout").x;
    const float innerWidth = std::max({flagsWidth, titleSize.x, sourceSize.x});
    // With fonts of 12, 22 and 14 and a flag showing, this is 12 + 5 + 22 + 5 + 14 = 58, and the
    // box is 86 high. Without flags their row and its gap drop out.
    const float innerHeight = (flagsHeight > 0 ? flagsHeight + 5 : 0) + titleSize.y + 5 + sourceSize.y;
    const ImVec2 boxSize{innerWidth + 28.0f, innerHeight + 28.0f};
    const ImVec2 min{origin.x + 24.0f, origin.y + size.y - 24.0f - boxSize.y};
    // A stage too low for the box and its lower margin, here 86 + 24 = 110, shows no overlay,
    // rather than one that runs into the toolbar.
    if (min.y < origin.y) return;
    list.AddRectFilled(min, {min.x + boxSize.x, min.y + boxSize.y}, color({0, 0, 0, 0.55f}), 12.0f);
    WidgetProbe::record("direct.overlay", min, {min.x + boxSize.x, min.y + boxSize.y});

    float y = min.y + 14.0f;
    float x = min.x + 14.0f;
    if (frozen) {
        drawIcon(list, "pause.fill", {x, y}, caption->FontSize, IM_COL32_WHITE);
        x += caption->FontSize + 4;
        list.AddText(caption, caption->FontSize, {x, y}, IM_COL32_WHITE, "Frozen");
        x += measure(caption, "Frozen").x + 8;
    }
    if (blackout) {
        drawIcon(list, "circle.fill", {x, y}, caption->FontSize, IM_COL32_WHITE);
        x += caption->FontSize + 4;
        list.AddText(caption, caption->FontSize, {x, y}, IM_COL32_WHITE, "Blackout");
    }
    if (flagsHeight > 0) y += flagsHeight + 5;
    list.AddText(titleFont, titleFont->FontSize, {min.x + 14.0f, y}, IM_COL32_WHITE, shownTitle.c_str(),
                 shownTitle.c_str() + shownTitle.size());
    y += titleSize.y + 5;
    list.AddText(callout, callout->FontSize, {min.x + 14.0f, y}, white(0.8f), shownSource.c_str(),
                 shownSource.c_str() + shownSource.size());
}

// MARK: Bottom bar

void DirectWorkspaceView::drawBottomBar(float height)
{
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImDrawList& list = *ImGui::GetWindowDrawList();
    addOpaqueFill(list, origin, {origin.x + width, origin.y + height}, color(DirectTheme::panel));
    // 18 above and below. From the bar's 84 that leaves 48, and the Energy control, counted as 36
    // high, is set (48 - 36) / 2 = 6 lower than the buttons.
    const float contentHeight = height - 36.0f;
    float x = origin.x + 24.0f;
    const float y = origin.y + 18.0f;

    ImGui::SetCursorScreenPos({x, y});
    if (drawPanelButton("direct.music", "waveform", "Music", port_.musicSourceTitle()))
        model_->togglePanel(DirectPanel::music);
    // The button is still ImGui's last item, as only drawing follows it, so its right edge tells
    // where the next control starts. A longer subtitle therefore pushes the later ones to the
    // right.
    x = ImGui::GetItemRectMax().x + 24.0f;
    ImGui::SetCursorScreenPos({x, y});
    if (drawPanelButton("direct.look", "sparkles.rectangle.stack", "Look", port_.activeVisualTitle()))
        model_->togglePanel(DirectPanel::look);
    x = ImGui::GetItemRectMax().x + 24.0f;
    ImGui::SetCursorScreenPos({x, y + (contentHeight - 36.0f) * 0.5f});
    drawEnergyControl();

    const std::string screen =
        DirectWorkspaceWindowModel::screenSubtitle(port_.isAudienceOutputPresented(), port_.outputDisplayName());
    // The Screen button sits at the trailing end; measure it first.
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::callout));
    const float subtitleWidth = std::min(150.0f, ImGui::CalcTextSize(screen.c_str()).x);
    ImGui::PopFont();
    // Icon column, gap, text, gap and chevron. A subtitle 90 wide gives 26 + 10 + 90 + 10 + 12 =
    // 148, and in a bar 1200 wide the button starts at 1200 - 24 - 148 = 1028.
    const float screenWidth = 26.0f + 10.0f + std::max(subtitleWidth, 40.0f) + 10.0f + 12.0f;
    ImGui::SetCursorScreenPos({origin.x + width - 24.0f - screenWidth, y});
    if (drawPanelButton("direct.screen", "display", "Screen", screen)) model_->togglePanel(DirectPanel::screen);
    ImGui::SetCursorScreenPos({origin.x, origin.y + height});
}

bool DirectWorkspaceView::drawPanelButton(const char* id, const char* symbol, const char* title,
                                          const std::string& subtitle)
{
    ImFont* caption = DirectTheme::font(DirectTheme::Font::caption);
    ImFont* callout = DirectTheme::font(DirectTheme::Font::label);
    ImGui::PushFont(callout);
    // Cut to 150 so that a long station or look name cannot push the neighbouring controls away.
    // The column is then as wide as the longer of subtitle and title.
    const std::string shown = truncated(subtitle, 150.0f);
    const float subtitleWidth = ImGui::CalcTextSize(shown.c_str()).x;
    ImGui::PopFont();
    const float titleWidth = caption->CalcTextSizeA(caption->FontSize, FLT_MAX, 0, title).x;
    const float columnWidth = std::max(subtitleWidth, titleWidth);
    const float chevron = 10.0f;
    const ImVec2 size{26.0f + 10.0f + columnWidth + 10.0f + chevron, 8.0f + caption->FontSize + 4.0f + callout->FontSize};
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const bool pressed = ImGui::InvisibleButton(id, size);
    WidgetProbe::recordLastItem(id);
    ImDrawList& list = *ImGui::GetWindowDrawList();
    // The highlight reaches 6 past the button on each side, which still leaves 12 of the 24
    // between two neighbours. It is drawn before the icon and text so that it lies under them.
    if (ImGui::IsItemHovered())
        list.AddRectFilled({min.x - 6, min.y - 2}, {min.x + size.x + 6, min.y + size.y + 2}, white(0.05f), 8.0f);
    const float iconSize = 20.0f;
    drawIcon(list, symbol, {min.x + (26.0f - iconSize) * 0.5f, min.y + (size.y - iconSize) * 0.5f}, iconSize,
             white(0.9f));
    const float textX = min.x + 36.0f;
    list.AddText(caption, caption->FontSize, {textX, min.y + 4.0f}, color(SystemColor::secondaryText), title);
    list.AddText(callout, callout->FontSize, {textX, min.y + 4.0f + caption->FontSize + 4.0f}, white(0.92f),
                 shown.c_str(), shown.c_str() + shown.size());
    drawIcon(list, "chevron.up", {textX + columnWidth + 10.0f, min.y + (size.y - chevron) * 0.5f}, chevron,
             color(SystemColor::secondaryText));
    return pressed;
}

void DirectWorkspaceView::drawEnergyControl()
{
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // Takes 30 percent of the space to the right of the cursor, within limits: 600 left gives 180,
    // while 300 would give 90 and is raised to 140.
    const float width = std::clamp(ImGui::GetContentRegionAvail().x * 0.3f, 140.0f, 220.0f);
    ImFont* caption = DirectTheme::font(DirectTheme::Font::caption);
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const float motion = port_.sceneMotion();
    list.AddText(caption, caption->FontSize, origin, color(SystemColor::secondaryText), "Energy");
    const std::string percent = DirectWorkspaceWindowModel::energyPercentText(motion);
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::mono));
    const float percentWidth = ImGui::CalcTextSize(percent.c_str()).x;
    list.AddText({origin.x + width - percentWidth, origin.y}, color(SystemColor::secondaryText), percent.c_str());
    ImGui::PopFont();

    ImGui::SetCursorScreenPos({origin.x, origin.y + caption->FontSize + 5.0f});
    ImGui::PushItemWidth(width);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {4, 2});
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, 12);
    // A motion that is not a number or is infinite puts the handle at 0. This is only a local
    // copy; the model is written to only when the user moves the slider.
    float value = std::isfinite(motion) ? motion : 0.0f;
    // The empty format keeps the number off the slider, as the percentage stands above it.
    // AlwaysClamp also holds typed values within 0 to 1.
    if (ImGui::SliderFloat("##direct.energy", &value, 0.0f, 1.0f, "", ImGuiSliderFlags_AlwaysClamp))
        model_->setEnergy(value);
    WidgetProbe::recordLastItem("direct.energy");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Adjusts scene motion without changing radio volume");
    ImGui::PopStyleVar(2);
    ImGui::PopItemWidth();
}

// MARK: Notice, sheets and alerts

void DirectWorkspaceView::drawNotice()
{
    const auto notice = port_.transientNotice();
    if (!notice) return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The foreground list is painted over all windows, so the notice stays visible above an open
    // sheet. Nothing here is a widget, so it takes no clicks.
    ImDrawList& list = *ImGui::GetForegroundDrawList();
    ImFont* callout = DirectTheme::font(DirectTheme::Font::callout);
    const std::string text = truncated(*notice, viewport->Size.x * 0.7f);
    const ImVec2 size = callout->CalcTextSizeA(callout->FontSize, FLT_MAX, 0, text.c_str(), text.c_str() + text.size());
    const ImVec2 capsule{size.x + 24.0f, size.y + 24.0f};
    const ImVec2 min{viewport->Pos.x + (viewport->Size.x - capsule.x) * 0.5f, viewport->Pos.y + 12.0f};
    list.AddRectFilled(min, {min.x + capsule.x, min.y + capsule.y}, color({0.16f, 0.16f, 0.16f, 0.88f}), capsule.y * 0.5f);
    list.AddRect(min, {min.x + capsule.x, min.y + capsule.y}, white(0.12f), capsule.y * 0.5f);
    list.AddText(callout, callout->FontSize, {min.x + 12.0f, min.y + 12.0f}, white(0.92f), text.c_str(),
                 text.c_str() + text.size());
    WidgetProbe::record("direct.notice", min, {min.x + capsule.x, min.y + capsule.y});
}

// The sheets share one pattern: the port or the model says whether one is shown, its popup is
// opened when ImGui does not have it open yet, and closing clears that state as well as the popup.
// With the popup closed alone, the state would open it again in the next frame.
void DirectWorkspaceView::drawSheetsAndAlerts()
{
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {18, 18});
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, 10});
    const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();

    // Customize: the title row, then the live inspector, dark.
    if (port_.showsCustomization() && !ImGui::IsPopupOpen("Customize look")) ImGui::OpenPopup("Customize look");
    // Size and position are set whether or not the sheet is open. A BeginPopupModal that returns
    // false uses them up, so they do not pass to the next window.
    ImGui::SetNextWindowSize({420, 620});
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, {0.5f, 0.5f});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleColor(ImGuiCol_PopupBg, DirectTheme::panel);
    if (ImGui::BeginPopupModal("Customize look", nullptr,
                               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar)) {
        // Built when the sheet first appears and dropped in the branch below once it is closed, so
        // each opening starts with a new inspector.
        if (!inspector_ && workspace_) inspector_ = std::make_unique<LiveInspectorPanel>(workspace_->coordinator());
        const ImVec2 top = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos({top.x + 16, top.y + 14});
        ImGui::PushFont(DirectTheme::font(DirectTheme::Font::headline));
        ImGui::TextUnformatted("Customize look");
        ImGui::PopFont();
        const float doneWidth = ImGui::CalcTextSize("Done").x + 2 * ImGui::GetStyle().FramePadding.x;
        ImGui::SetCursorScreenPos({top.x + 420 - 16 - doneWidth, top.y + 12});
        const bool done = ImGui::Button("Done");
        WidgetProbe::recordLastItem("direct.customize.done");
        // Escape closes the sheet unless a menu or the help sheet inside it has it.
        const bool escape = !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) &&
                            ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
        ImGui::SetCursorScreenPos({top.x, ImGui::GetItemRectMax().y + 12});
        if (inspector_) inspector_->draw();
        // The last condition closes the sheet when the state was cleared from elsewhere.
        if (done || escape || !port_.showsCustomization()) {
            port_.setShowsCustomization(false);
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    } else {
        inspector_.reset();
    }
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();

    // Rotation: the sheet closes itself through its dismiss action.
    if (port_.showsRotation() && !ImGui::IsPopupOpen("Edit rotation")) ImGui::OpenPopup("Edit rotation");
    ImGui::SetNextWindowSize({DirectRotationView::width, DirectRotationView::height});
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, {0.5f, 0.5f});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    if (ImGui::BeginPopupModal("Edit rotation", nullptr,
                               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar)) {
        // The dismiss action only clears the state. The popup is closed after draw() has returned,
        // and the view is destroyed in a later frame, so it is never deleted while its own code is
        // running.
        if (!rotation_) rotation_ = std::make_unique<DirectRotationView>(session_, [this] { port_.setShowsRotation(false); });
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, 10});
        rotation_->draw();
        ImGui::PopStyleVar();
        if (!port_.showsRotation()) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    } else {
        rotation_.reset();
    }
    ImGui::PopStyleVar();

    // Save setup.
    if (model_->isSaveSetupShown() && !ImGui::IsPopupOpen("Save setup")) ImGui::OpenPopup("Save setup");
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, {0.5f, 0.5f});
    ImGui::SetNextWindowSize({360, 0});
    if (ImGui::BeginPopupModal("Save setup", nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove)) {
        WidgetProbe::record("direct.saveSetupAlert", ImGui::GetWindowPos(),
                            {ImGui::GetWindowPos().x + ImGui::GetWindowWidth(), ImGui::GetWindowPos().y + ImGui::GetWindowHeight()});
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted("Save this music selection, look, rotation, Energy and screen together.");
        ImGui::PopTextWrapPos();
        // Only in the frame in which the popup appears, and just before the field, so the keyboard
        // goes to the name at once but can be moved away later.
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        ImGui::SetNextItemWidth(-1);
        ImGui::InputTextWithHint("##setupName", "Setup name", &model_->setupName());
        // Checked after the field, which edits the model's string in place, so the Save button
        // follows what was typed in this same frame.
        const bool canSave = DirectWorkspaceWindowModel::canSaveSetupName(model_->setupName());
        ImGui::BeginDisabled(!canSave);
        if (ImGui::Button("Save")) model_->confirmSaveSetup();
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::Button("Cancel") || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
            model_->cancelSaveSetup();
        // Save and Cancel only tell the model. The popup then follows the model's answer, so it
        // stays open for as long as the model still shows it.
        if (!model_->isSaveSetupShown()) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }

    // A problem the workspace reported, titled with the application's name.
    const auto issue = port_.issue();
    if (issue && !ImGui::IsPopupOpen("Velorama##issue")) ImGui::OpenPopup("Velorama##issue");
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, {0.5f, 0.5f});
    ImGui::SetNextWindowSize({360, 0});
    if (ImGui::BeginPopupModal("Velorama##issue", nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove)) {
        WidgetProbe::record("direct.issue", ImGui::GetWindowPos(),
                            {ImGui::GetWindowPos().x + ImGui::GetWindowWidth(), ImGui::GetWindowPos().y + ImGui::GetWindowHeight()});
        ImGui::PushTextWrapPos(0);
        dataText(issue.value_or(std::string()));
        ImGui::PopTextWrapPos();
        // An issue that was cleared elsewhere also closes the alert, which shows an empty text for
        // that one frame.
        if (ImGui::Button("OK") || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) || !issue) {
            port_.clearIssue();
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar(2);
}

} // namespace velorama::ui
