/*
 * Draws the panel anew each frame from state it reads through a port. The tab row comes first and
 * then the chosen pane, so the pane follows the tab as it stands after the row has handled clicks.
 * Clicks go to the view model, which reaches the workspace and session through the same port; over
 * the workspace that port is an adapter owned here. The MIDI and OSC panes are built on demand and
 * dropped on leaving their tab, while the parts of the Controls tab live as long as the panel.
 * Loading or deleting a setup waits until the list has been walked.
 */
#include "app/workspace/DirectPerformView.h"

#include "app/coordinator/AppCoordinator.h"
#include "app/workspace/DirectMIDIView.h"
#include "app/workspace/DirectOSCView.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "platform/Localization.h"
#include "platform/MainExecutor.h"
#include "platform/WhileAlive.h"
#include "session/DirectPerformanceController.h"
#include "session/PerformanceSession.h"
#include "ui/DirectTheme.h"
#include "ui/VIconPaths.h"
#include "ui/VIconButton.h"
#include "ui/WidgetProbe.h"
#include "app/workspace/DirectPerformanceModeView.h"
#include "app/workspace/DirectPreparationView.h"
#include "app/workspace/DirectSetupView.h"
#include "app/workspace/PanelText.h"

#include <SDL.h>
#include <imgui.h>

#include <optional>

namespace velorama::ui {

// The workspace as the panel's port.
class DirectPerformView::WorkspacePort final : public DirectPerformPort {
public:
    WorkspacePort(AppCoordinator& coordinator, DirectWorkspace& workspace)
        : session_(coordinator.session()), workspace_(workspace)
    {
    }

    DirectWorkspace::PerformTab performTab() const override { return workspace_.performTab.get(); }
    void setPerformTab(DirectWorkspace::PerformTab tab) override { workspace_.setPerformTab(tab); }
    // Asked of the session at each call and not cached, so a freeze or blackout made elsewhere
    // shows in the next frame drawn.
    bool isFrozen() const override { return session_.interface().isFrozen.get(); }
    bool isBlackout() const override { return session_.interface().isBlackout.get(); }
    void triggerEvent(PerformanceEvent event, PerformanceEventSource source) override
    {
        session_.triggerEvent(event, source);
    }
    DirectPreferences& preferences() override { return workspace_.preferences(); }
    DirectControlBridge* controls() override { return &workspace_.controls(); }
    MainExecutor* executor() override { return &session_.executor(); }
    VisualSystemID activeVisualSystemID() const override { return session_.interface().activeVisualSystemID.get(); }
    void copyToClipboard(const std::string& text) override { SDL_SetClipboardText(text.c_str()); }
    // On the main loop, after the frame that asked: loading changes what the
    // panel is drawing from. The workspace outlives the panel; a load asked
    // for just before the panel went is dropped with it.
    void loadSetup(DirectSetup setup) override
    {
        // The setup is captured by value because the parameter is gone by the time the task runs.
        session_.executor().post(whileAlive(alive_, [&workspace = workspace_, setup] { workspace.loadSetup(setup); }));
    }

private:
    PerformanceSession& session_;
    DirectWorkspace& workspace_;
    // The number means nothing; the pointer's lifetime, which ends with this port, is what a
    // posted load is tied to.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

namespace {

// GetColorU32 also applies the style's alpha, so text and icons put straight on the draw list fade
// together with ordinary widgets.
ImU32 color(const ImVec4& c) { return ImGui::GetColorU32(c); }

} // namespace

// Relies on the header's member order: `ownedPort_` is declared before `port_` and `model_`, so it
// exists when both are bound to it.
DirectPerformView::DirectPerformView(AppCoordinator& coordinator, DirectWorkspace& workspace,
                                     std::function<void()> saveSetup)
    : ownedPort_(std::make_unique<WorkspacePort>(coordinator, workspace)), port_(*ownedPort_),
      model_(*ownedPort_, std::move(saveSetup)),
      setup_(std::make_unique<DirectSetupView>(workspace))
{
    // Without a performance controller both views stay null and drawControls() skips them along
    // with their separators.
    if (auto* performance = workspace.performance()) {
        mode_ = std::make_unique<DirectPerformanceModeView>(*performance, true);
        preparation_ = std::make_unique<DirectPreparationView>(*performance, coordinator.session().liveSet());
    }
}

// Leaves `ownedPort_` and `setup_` empty: the caller keeps the port, and Controls is drawn without
// the setup cards.
DirectPerformView::DirectPerformView(DirectPerformPort& port, DirectPerformanceController* performance,
                                     LiveSetController& liveSet, std::function<void()> saveSetup)
    : port_(port), model_(port, std::move(saveSetup))
{
    if (performance) {
        mode_ = std::make_unique<DirectPerformanceModeView>(*performance, true);
        preparation_ = std::make_unique<DirectPreparationView>(*performance, liveSet);
    }
}

// Defined here because the header only forward-declares the pane types, and destroying a
// unique_ptr needs the complete type.
DirectPerformView::~DirectPerformView() = default;

void DirectPerformView::draw()
{
    ImGui::PushID("direct.performPanel");
    drawTabs();
    // Read after drawTabs(), so that a tab chosen in this frame can decide which pane is drawn
    // below.
    const auto tab = model_.tab();
    // A pane starts afresh each time its tab is shown again.
    if (tab != DirectWorkspace::PerformTab::midi) midi_.reset();
    if (tab != DirectWorkspace::PerformTab::osc) osc_.reset();
    switch (tab) {
    case DirectWorkspace::PerformTab::controls: drawControls(); break;
    case DirectWorkspace::PerformTab::midi: drawMIDI(); break;
    case DirectWorkspace::PerformTab::osc: drawOSC(); break;
    }
    ImGui::PopID();
}

// Makes the pane on the first frame of the tab and afterwards only hands it the current world's
// parameters, so its view state survives a change of world. A port lacking either bridge or
// executor leaves the space empty.
void DirectPerformView::drawMIDI()
{
    DirectControlBridge* bridge = port_.controls();
    MainExecutor* executor = port_.executor();
    if (!bridge || !executor) return;
    const auto& parameters = VisualSystemCatalog::parameterDescriptors(port_.activeVisualSystemID());
    if (!midi_) midi_ = std::make_unique<DirectMIDIView>(*bridge, parameters, *executor);
    else midi_->setParameters(parameters);
    midi_->draw();
}

void DirectPerformView::drawOSC()
{
    DirectControlBridge* bridge = port_.controls();
    MainExecutor* executor = port_.executor();
    if (!bridge || !executor) return;
    const auto& parameters = VisualSystemCatalog::parameterDescriptors(port_.activeVisualSystemID());
    if (!osc_) {
        DirectOSCViewServices services;
        // Binds to the port object itself, not to this view's member. `osc_` is declared after
        // `ownedPort_` and so destroyed before it, which keeps the callback from outliving an
        // owned port.
        services.copyToClipboard = [&port = port_](const std::string& text) { port.copyToClipboard(text); };
        osc_ = std::make_unique<DirectOSCView>(*bridge, parameters, *executor, std::move(services));
    } else {
        osc_->setParameters(parameters);
    }
    osc_->draw();
}

void DirectPerformView::drawTabs()
{
    constexpr float padding = 16.0f;
    const ImVec2 start = ImGui::GetCursorPos();
    // With 332 available, 300 remain after the padding, and three tabs get 100 each. Clamped at
    // zero because ImGui reads a negative button width as a distance from the right edge.
    const float width = std::max(0.0f, ImGui::GetContentRegionAvail().x - padding * 2);
    const float segment = width / float(DirectWorkspace::allPerformTabs.size());
    ImGui::SetCursorPos({start.x + padding, start.y + padding});
    // Without spacing the segments touch and add up to exactly `width`.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6.0f);
    // Taken once before the loop, so a click halfway along the row cannot highlight two tabs in
    // one frame.
    const auto current = model_.tab();
    for (auto tab : DirectWorkspace::allPerformTabs) {
        if (tab != DirectWorkspace::allPerformTabs.front()) ImGui::SameLine();
        const bool selected = tab == current;
        ImGui::PushStyleColor(ImGuiCol_Button, selected ? ImVec4{1, 1, 1, 0.16f} : ImVec4{1, 1, 1, 0.05f});
        // Keeps the buttons' IDs apart even if two translated titles are the same.
        ImGui::PushID(int(tab));
        // The button call stands first so that it is drawn for the selected tab too; a click on
        // that tab changes nothing.
        if (ImGui::Button(DirectWorkspace::title(tab).c_str(), {segment, 0}) && !selected) model_.selectTab(tab);
        ImGui::PopID();
        ImGui::PopStyleColor();
    }
    ImGui::PopStyleVar(2);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + padding);
}

void DirectPerformView::drawControls()
{
    constexpr float padding = 18.0f;
    // Pushed before BeginChild, which reads the padding as it opens the child. A child without a
    // border ignores it unless AlwaysUseWindowPadding is set.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {padding, padding});
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8.0f, 20.0f});
    // The panel container has painted the panel colour already; a second
    // full-height layer of it would double the panel's fill for nothing.
    ImGui::BeginChild("controls", {0, 0}, false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoBackground);

    if (setup_) {
        setup_->draw();
        ImGui::Separator();
    }
    if (mode_) {
        mode_->draw();
        ImGui::Separator();
    }

    // Next world: full width, at least 52 high, in the accent colour.
    const std::string next = localized("Next world");
    // Pushed before the measuring below, so that icon size and text width are those of the title
    // font.
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::title));
    ImGui::PushStyleColor(ImGuiCol_Button, DirectTheme::accent);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, DirectTheme::accentHighlight);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, DirectTheme::accentWarm);
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4{0, 0, 0, 0.9f});
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // The label after "##" is an ID and shows nothing; icon and text are painted over the button
    // afterwards, which lets them be centred as one group.
    if (ImGui::Button("##direct.next", {width, 52.0f})) model_.next();
    WidgetProbe::recordLastItem("direct.next");
    const float iconSize = ImGui::GetFontSize();
    const float textWidth = ImGui::CalcTextSize(next.c_str()).x;
    // For a width of 300, an icon of 20 and text of 92, 180 is left over: the icon starts at 90,
    // the text at 118, and 90 remains on the right.
    const float left = at.x + (width - iconSize - 8.0f - textWidth) * 0.5f;
    ImDrawList& list = *ImGui::GetWindowDrawList();
    drawIcon(list, "forward.end.fill", {left, at.y + (52.0f - iconSize) * 0.5f}, iconSize,
                   ImGui::GetColorU32(ImGuiCol_Text));
    list.AddText({left + iconSize + 8.0f, at.y + (52.0f - ImGui::GetFontSize()) * 0.5f},
                 ImGui::GetColorU32(ImGuiCol_Text), next.c_str());
    ImGui::PopStyleColor(4);
    ImGui::PopFont();

    // Freeze and Blackout share the row equally.
    const float half = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) * 0.5f;
    bool freezeClicked = false, blackoutClicked = false;
    // With 308 available and a spacing of 8, each switch is 150 wide.
    drawSwitch(model_.freezeSwitch(), "direct.freeze", half, freezeClicked);
    ImGui::SameLine();
    drawSwitch(model_.blackoutSwitch(), "direct.blackout", half, blackoutClicked);
    // Toggled after both switches are drawn, so the pair shows the state from before the click.
    if (freezeClicked) model_.toggleFreeze();
    if (blackoutClicked) model_.toggleBlackout();
    panelText(DirectTheme::Font::callout, localized("Freeze and blackout affect the picture. Music keeps playing."));
    ImGui::Separator();

    if (preparation_) {
        preparation_->draw();
        ImGui::Separator();
    }

    drawSetups();
    ImGui::Separator();
    drawShortcuts();

    ImGui::EndChild();
    ImGui::PopStyleVar(2);
}

// Draws an empty button and paints symbol and text over it, the symbol above. `clicked` is
// overwritten at each call, and acting on it is left to the caller.
void DirectPerformView::drawSwitch(const DirectPerformViewModel::Switch& state, const char* identifier, float width,
                                   bool& clicked)
{
    constexpr float height = 72.0f;
    constexpr float symbolSize = 24.0f;
    ImGui::PushStyleColor(ImGuiCol_Button, state.on ? ImVec4{1, 1, 1, 0.2f} : ImVec4{1, 1, 1, 0.06f});
    // Both switches use the label "##switch"; the identifier keeps their IDs apart.
    ImGui::PushID(identifier);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    clicked = ImGui::Button("##switch", {width, height});
    ImGui::PopID();
    ImGui::PopStyleColor();
    WidgetProbe::recordLastItem(identifier);

    ImDrawList& list = *ImGui::GetWindowDrawList();
    const ImU32 ink = color(state.on ? DirectTheme::accent : SystemColor::primaryText);
    ImFont* font = DirectTheme::font(DirectTheme::Font::label);
    // Measured with the label font directly, since that font is not pushed; no width limit and no
    // wrapping, so the text stays on one line.
    const ImVec2 text = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, state.text.c_str());
    // Centres symbol, gap of 9 and text as a block. With text 15 high, 24 is left over: the symbol
    // starts at 12, the text at 45 and ends at 60, 12 above the bottom edge.
    const float top = at.y + (height - symbolSize - 9.0f - text.y) * 0.5f;
    drawIcon(list, state.symbol, {at.x + (width - symbolSize) * 0.5f, top}, symbolSize, ink);
    list.AddText(font, font->FontSize, {at.x + (width - text.x) * 0.5f, top + symbolSize + 9.0f}, ink,
                 state.text.c_str());
}

void DirectPerformView::drawSetups()
{
    panelHeading(localized("Saved setups"));
    // ImGui takes the ID from "###" onwards, so the button keeps its identity whatever the
    // translated words are.
    const std::string save = localized("Save current setup\u2026") + "###direct.saveSetup";
    if (ImGui::Button(save.c_str())) model_.saveSetup();
    WidgetProbe::recordLastItem("direct.saveSetup");
    if (model_.showsSetupHint())
        panelText(DirectTheme::Font::callout,
                      localized("Keep a music source, look, rotation and screen ready for next time."));

    // Acted on after the list is drawn: both change the list being walked.
    std::optional<DirectSetup> load;
    // An ID held by value, as `load` is a whole copy, so neither refers into the list once the
    // loop is over.
    std::optional<Uuid> remove;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8.0f, 8.0f});
    for (const DirectSetup& setup : model_.setups()) {
        // The raw ID bytes are hashed over their full length, so a zero byte does not cut them
        // short and setups of the same name stay separate rows.
        const char* identity = reinterpret_cast<const char*>(setup.id.bytes.data());
        ImGui::PushID(identity, identity + setup.id.bytes.size());
        const float rowStart = ImGui::GetCursorPosX();
        const float available = ImGui::GetContentRegionAvail().x;
        // Names are data: drawn verbatim, never parsed as a label.
        const char* name = setup.name.c_str();
        const char* nameEnd = name + setup.name.size();
        const ImVec2 textSize = ImGui::CalcTextSize(name, nameEnd);
        const ImVec2 nameAt = ImGui::GetCursorScreenPos();
        const float rowHeight = std::max(textSize.y, vIconButtonSide);
        // The button is as wide as the name but leaves room for the trash button and a gap of 8:
        // if that button were 28 wide, 300 available would leave at most 264. The minimum of 1
        // covers an empty name or a very narrow panel, as ImGui asserts on an invisible button of
        // zero width.
        if (ImGui::InvisibleButton("name", {std::max(1.0f, std::min(textSize.x, available - vIconButtonSide - 8.0f)),
                                            rowHeight}))
            load = setup;
        const bool hovered = ImGui::IsItemHovered();
        // A long name is cut at its button, short of the trash button.
        ImGui::PushClipRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), true);
        ImGui::GetWindowDrawList()->AddText({nameAt.x, nameAt.y + (rowHeight - textSize.y) * 0.5f},
                                            color(hovered ? DirectTheme::accent : SystemColor::primaryText), name,
                                            nameEnd);
        ImGui::PopClipRect();
        // SameLine takes a position measured from the window's left edge here, not a gap, hence
        // `rowStart`. Starting at 18 with 300 available and a button of 28, it lands at 290, flush
        // right.
        ImGui::SameLine(rowStart + std::max(0.0f, available - vIconButtonSide));
        if (VIconButton(VIconSymbol::delete_, DirectPerformViewModel::deleteLabel(setup.name).c_str(), false,
                        ButtonRole::destructive))
            remove = setup.id;
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
    if (load) model_.loadSetup(*load);
    if (remove) model_.deleteSetup(*remove);
}

void DirectPerformView::drawShortcuts()
{
    // NoTreePushOnOpen means no TreePop is owed and the rows are not indented. While folded, this
    // returns before any style is pushed, so the stack stays balanced.
    if (!ImGui::TreeNodeEx(localized("Keyboard shortcuts").c_str(), ImGuiTreeNodeFlags_NoTreePushOnOpen)) return;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8.0f, 12.0f});
    // Has no size of its own but advances the cursor by the item spacing, which puts 12 between
    // the heading and the table.
    ImGui::Dummy({0, 0});
    // EndTable may be called only when BeginTable returned true.
    if (ImGui::BeginTable("shortcuts", 2, ImGuiTableFlags_SizingStretchProp)) {
        for (const auto& shortcut : DirectPerformViewModel::shortcuts()) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(localized(shortcut.title).c_str());
            ImGui::TableNextColumn();
            ImGui::PushStyleColor(ImGuiCol_Text, SystemColor::secondaryText);
            ImGui::TextUnformatted(shortcut.key);
            ImGui::PopStyleColor();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

} // namespace velorama::ui
