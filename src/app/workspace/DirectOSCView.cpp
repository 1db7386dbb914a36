/*
 * Draws the OSC pane and applies its edits through the control bridge, which holds the listener
 * state, the received count and the preferences. Each frame reads these anew, so the view itself
 * keeps little: the port as typed, its error, a snapshot of host addresses, and the copied and
 * advanced flags. A changed port or network setting is stored first, and the listener is started
 * again only if OSC is enabled. Drawing runs from the toggles through status and connection
 * details to the test button and the advanced section, and calls the operations directly when a
 * widget is used.
 */
#include "app/workspace/DirectOSCView.h"

#include "app/workspace/PaneWidgets.h"
#include "app/workspace/PanelText.h"
#include "control/DirectControlBridge.h"
#include "control/LocalNetworkAddresses.h"
#include "platform/Localization.h"
#include "platform/LocalizedNumber.h"
#include "ui/DirectTheme.h"
#include "ui/VIconPaths.h"
#include "ui/WidgetProbe.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

namespace velorama::ui {

namespace {

constexpr float padding = 18.0f;
// Also subtracted in drawAdvanced(), where the column's spacing has already been added below the
// heading of the section.
constexpr float rowGap = 16.0f;

ImU32 color(const ImVec4& c) { return ImGui::GetColorU32(c); }

// The second text is a hint on the argument, and an empty one draws no hint line. The array size
// is part of the type returned by addresses(), so adding a command means changing the count there
// too.
constexpr std::array<DirectOSCView::Address, 16> commandAddresses{{
    {"/velorama/next", ""},
    {"/velorama/previous", ""},
    {"/velorama/freeze", ""},
    {"/velorama/blackout", ""},
    {"/velorama/intensity", "0\u20261 \u00b7 Energy"},
    {"/velorama/auto", "0 / 1"},
    {"/velorama/visual/select", "world ID"},
    {"/velorama/bank/select", "bank name / ID"},
    {"/velorama/parameter/name", "0\u20261"},
    {"/velorama/drop", ""},
    {"/velorama/build", ""},
    {"/velorama/breakdown", ""},
    {"/velorama/clock/bpm", "30\u2026300"},
    {"/velorama/clock/beat", "beat index"},
    {"/velorama/clock/start", ""},
    {"/velorama/clock/stop", ""},
}};

// Outside text in `font`, recorded as a run; selectable text is left to the
// copy buttons, which put the same text on the clipboard.
void run(const std::string& text, DirectTheme::Font font, const ImVec4& ink)
{
    ImGui::PushFont(DirectTheme::font(font));
    ImGui::PushStyleColor(ImGuiCol_Text, ink);
    // Passing both ends draws the text literally, percent signs included, and does not stop at an
    // embedded null. The probe call has to follow directly, as it records the last text drawn.
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    WidgetProbe::recordLastText(text);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

} // namespace

const std::array<DirectOSCView::Address, 16>& DirectOSCView::addresses() { return commandAddresses; }

DirectOSCView::DirectOSCView(DirectControlBridge& bridge, std::vector<VisualParameterDescriptor> parameters,
                             MainExecutor& executor, DirectOSCViewServices services)
    : bridge_(bridge), executor_(executor), parameters_(std::move(parameters)), services_(std::move(services))
{
    // The field starts with the stored port, and the addresses are listed before the first frame
    // so that the host rows can be drawn at once.
    port = storedPortText();
    refreshHosts();
}

void DirectOSCView::setParameters(const std::vector<VisualParameterDescriptor>& parameters)
{
    // Copies the list only when it differs, so a caller may pass the same parameters repeatedly.
    if (parameters != parameters_) parameters_ = parameters;
}

// ---- Rules

std::optional<uint16_t> DirectOSCView::parsePort(std::string_view text)
{
    // One leading sign is accepted: "+9000" gives 9000 and "-0" gives 0, while "-5" is refused at
    // the end. A sign alone, spaces and any other character give no value.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + uint32_t(c - '0');
        // Checked after each digit, so the value is at most 65535 before the next multiplication
        // and cannot overflow 32 bits. "70000" is refused at its fifth digit, while leading zeros
        // do no harm however many there are.
        if (value > 65535) return std::nullopt;
    }
    if (negative && value != 0) return std::nullopt;
    return uint16_t(value);
}

std::vector<std::string> DirectOSCView::hostRows() const
{
    // With local network access off only the loopback address is shown, whatever the last listing
    // found.
    if (!bridge_.preferences().value().oscLAN) return {loopbackHost};
    return hosts;
}

bool DirectOSCView::showsNoAddress() const { return bridge_.preferences().value().oscLAN && hosts.empty(); }

// Taken from the preferences and not from the field, so the connection details do not show a port
// that has been typed but not applied.
std::string DirectOSCView::storedPortText() const { return std::to_string(bridge_.preferences().value().oscPort); }

bool DirectOSCView::canSendTest() const { return bridge_.oscState.get() == OSCListenerState::ready(); }

std::string DirectOSCView::receivedLine() const
{
    // The cast matches the %lld in the localized format, whatever integer type the counter has.
    return localizedWithNumber("Received %lld commands", (long long)bridge_.receivedOSCCount.get());
}

// ---- Operations

void DirectOSCView::setOSCEnabled(bool enabled) { bridge_.setOSCEnabled(enabled); }

void DirectOSCView::applyPort()
{
    const auto value = parsePort(port);
    // parsePort() accepts 0 as a number, so it is refused here. A refused entry changes neither
    // the stored port nor the listener, and the text stays in the field.
    if (!value || *value == 0) {
        portIssue = localized("Use a port from 1 to 65535.");
        return;
    }
    portIssue.reset();
    // Stored before the start below, which passes no port of its own. While OSC is off the port is
    // only stored. The field keeps what was typed, so "+9000" stays there while the Port row shows
    // 9000.
    bridge_.preferences().updateValue([&](DirectPreferenceDocument& d) { d.oscPort = *value; });
    if (bridge_.preferences().value().oscEnabled) bridge_.startOSC();
}

void DirectOSCView::setLocalNetworkAllowed(bool allowed)
{
    bridge_.preferences().updateValue([&](DirectPreferenceDocument& d) { d.oscLAN = allowed; });
    // Listed again because the rows change from loopback to network addresses, and the last
    // listing may date from when the view was made.
    refreshHosts();
    if (bridge_.preferences().value().oscEnabled) bridge_.startOSC();
}

void DirectOSCView::refreshHosts()
{
    // A caller can supply its own listing; otherwise the system's addresses are read. The result
    // is a snapshot that is renewed on construction, on a change of the network setting and by the
    // refresh button, not on each frame.
    hosts = services_.listAddresses ? services_.listAddresses() : localNetworkAddresses();
}

void DirectOSCView::retryOSC()
{
    if (bridge_.preferences().value().oscEnabled) bridge_.startOSC();
}

void DirectOSCView::sendTest() { bridge_.sendOSCTestMessage(); }

void DirectOSCView::copyToPasteboard(const std::string& text)
{
    // Done before the early return below, so a second copy still reaches the clipboard while the
    // label is showing.
    if (services_.copyToClipboard) services_.copyToClipboard(text);
    // A copy while "Copied" shows leaves its timer alone: the label goes two
    // seconds after the copy that made it appear.
    if (copied) return;
    copied = true;
    copiedTask_ = executor_.schedule(copiedSeconds, [this] { copied = false; });
}

// ---- Drawing

void DirectOSCView::draw()
{
    // The child reads its padding when it begins, so this push comes before BeginChild and its pop
    // after EndChild. A child without a border ignores the padding unless the flag below asks for
    // it. The scrollbar is kept visible so that the width does not jump when the advanced section
    // opens.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {padding, padding});
    ImGui::BeginChild("direct.osc", {0, 0}, false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoBackground |
                          ImGuiWindowFlags_AlwaysVerticalScrollbar);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8.0f, rowGap});
    // The lower limit keeps the widths derived from this usable in a very narrow pane.
    const float width = std::max(40.0f, ImGui::GetContentRegionAvail().x);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);

    // This computer and a controller, side by side.
    {
        constexpr float large = 32.0f, arrow = 20.0f, gap = 16.0f;
        const float total = large + gap + arrow + gap + large;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Centres the group: 32 + 16 + 20 + 16 + 32 is 116, so in a width of 300 it starts 92 from
        // the left. The smaller arrow is moved down by (32 - 20) / 2 = 6 to sit midway beside the
        // large icons.
        const float left = at.x + std::max(0.0f, (width - total) * 0.5f);
        const float top = at.y + 10.0f;
        ImDrawList& list = *ImGui::GetWindowDrawList();
        drawIcon(list, "laptopcomputer", {left, top}, large, color(SystemColor::primaryText));
        drawIcon(list, "arrow.left.arrow.right", {left + large + gap, top + (large - arrow) * 0.5f}, arrow,
                 color(SystemColor::secondaryText));
        drawIcon(list, "slider.horizontal.3", {left + large + gap + arrow + gap, top}, large,
                 color(SystemColor::primaryText));
        // Icons drawn through the draw list take no room in the layout. This reserves 52 in
        // height: the icons' 32 with 10 above and 10 below.
        ImGui::Dummy({width, large + 20.0f});
    }

    panelHeading(localized("Control from another app"));
    WidgetProbe::recordLastText(localized("Control from another app"));
    paneNote(DirectTheme::Font::callout, localized("Use OSC to connect performance software on this computer, or a "
                                                   "controller app on the same network."));

    const auto& document = bridge_.preferences().value();
    bool enabled = document.oscEnabled;
    // The toggle works on a local copy, and the change is made through the operation, which also
    // deals with the listener.
    if (paneToggle(localized("Enable OSC"), "direct.oscEnabled", enabled)) setOSCEnabled(enabled);
    bool lan = document.oscLAN;
    if (paneToggle(localized("Allow local network controllers"), "direct.oscLAN", lan)) setLocalNetworkAllowed(lan);
    // Read afresh because the toggle just above may have changed the setting, so the note agrees
    // with it in the same frame.
    paneNote(DirectTheme::Font::callout, bridge_.preferences().value().oscLAN
                                             ? localized("Accepts OSC from devices on your local network.")
                                             : localized("Only apps on this computer can send OSC."));

    drawStatus(width);
    drawConnection(width);

    // The test is offered only while the listener is ready, since its success is read from the
    // received count drawn below.
    ImGui::BeginDisabled(!canSendTest());
    if (paneButton("direct.oscTest", "play.fill", localized("Test \u00b7 next world"), {width, 30.0f})) sendTest();
    ImGui::EndDisabled();
    paneNote(DirectTheme::Font::caption, receivedLine());
    paneNote(DirectTheme::Font::caption,
             localized("This test changes the visual. A received command confirms OSC is working on this computer."));
    ImGui::Separator();
    drawAdvanced(width);

    ImGui::PopTextWrapPos();
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

void DirectOSCView::drawStatus(float width)
{
    // Held as a copy, because the retry button in the failed case can change the bridge's state
    // while this switch is still using it.
    const OSCListenerState state = bridge_.oscState.get();
    switch (state.kind) {
    case OSCListenerState::Kind::stopped:
        paneLabel("circle", localized("Off"), DirectTheme::Font::body, SystemColor::secondaryText);
        break;
    case OSCListenerState::Kind::starting: paneProgress("direct.oscStarting", localized("Starting\u2026")); break;
    case OSCListenerState::Kind::ready:
        paneLabel("checkmark.circle.fill", localized("Listening"), DirectTheme::Font::body, SystemColor::green);
        break;
    case OSCListenerState::Kind::failed:
        paneLabel("exclamationmark.triangle", localized("Couldn\u2019t start OSC"), DirectTheme::Font::body,
                  SystemColor::red);
        paneNote(DirectTheme::Font::callout, state.message);
        // ImGui derives the widget's identity only from the part after "###", so it stays the same
        // when the label is translated.
        if (ImGui::Button((localized("Retry OSC") + "###direct.oscRetry").c_str())) retryOSC();
        WidgetProbe::recordLastItem("direct.oscRetry");
        break;
    }
    (void)width;
}

void DirectOSCView::drawConnection(float width)
{
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8.0f, 10.0f});
    run(localized("Enter in your controller app"), DirectTheme::Font::label, SystemColor::primaryText);
    if (showsNoAddress()) {
        paneNote(DirectTheme::Font::callout, localized("Connect this computer to Wi-Fi or Ethernet to see its address."));
        if (ImGui::Button((localized("Refresh address") + "###direct.oscRefreshHosts").c_str())) refreshHosts();
        WidgetProbe::recordLastItem("direct.oscRefreshHosts");
    } else {
        // The row's button only notes what to copy. The operation runs after the loop, once the
        // row's ID has been popped.
        std::optional<std::string> copy;
        const auto rows = hostRows();
        for (size_t i = 0; i < rows.size(); ++i) {
            // The widget names repeat in each row, so the index keeps their IDs apart.
            ImGui::PushID(int(i));
            const float rowStart = ImGui::GetCursorPosX();
            paneValueRow(localized("Host"), rows[i], "direct.oscHost");
            // Places the button at the right edge of the column, taking its width to be one frame
            // height.
            ImGui::SameLine(rowStart + width - ImGui::GetFrameHeight());
            if (paneCopyButton("direct.oscCopyHost", localized("Copy host address"), true)) copy = rows[i];
            ImGui::PopID();
        }
        if (copy) copyToPasteboard(*copy);
    }
    paneValueRow(localized("Port"), storedPortText(), "direct.oscStoredPort");
    // Drawn after the host copy above, so the label appears in the same frame. An address copied
    // in the advanced section is confirmed here too, one frame later, because that section is
    // drawn afterwards.
    if (copied) paneLabel("checkmark", localized("Copied"), DirectTheme::Font::caption, SystemColor::secondaryText);
    ImGui::PopStyleVar();
}

void DirectOSCView::drawAdvanced(float width)
{
    // The member is imposed on each frame and then takes the node's answer, which already includes
    // a click in this frame, so it stays the one record of whether the section is open.
    // NoTreePushOnOpen means that no TreePop is owed, neither on the early return nor at the end.
    ImGui::SetNextItemOpen(advanced, ImGuiCond_Always);
    advanced = ImGui::TreeNodeEx((localized("Advanced") + "###direct.oscAdvanced").c_str(),
                                 ImGuiTreeNodeFlags_NoTreePushOnOpen);
    WidgetProbe::recordLastItem("direct.oscAdvanced");
    if (!advanced) return;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8.0f, 14.0f});
    // 14 points above the content rather than the column's 16.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 14.0f - rowGap);

    {
        const std::string title = localized("UDP port");
        const std::string apply = localized("Apply");
        const float start = ImGui::GetCursorPosX();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(title.c_str(), title.c_str() + title.size());
        WidgetProbe::recordLastText(title);
        ImGui::SameLine();
        const float applyWidth = ImGui::CalcTextSize(apply.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
        // The field takes what the title and the button leave over. In a width of 300, with 70
        // used by the title and its spacing and a button of 50, that is 300 - 70 - 50 - 8 = 172,
        // where 8 is the spacing before the button.
        ImGui::SetNextItemWidth(std::max(40.0f, width - (ImGui::GetCursorPosX() - start) - applyWidth - 8.0f));
        const bool submitted =
            ImGui::InputText("##direct.oscPort", &port, ImGuiInputTextFlags_EnterReturnsTrue);
        WidgetProbe::recordLastItem("direct.oscPort");
        ImGui::SameLine();
        const bool pressed = ImGui::Button((apply + "###direct.oscApply").c_str());
        WidgetProbe::recordLastItem("direct.oscApply");
        // Typing changes only the draft text. Enter or the button applies it.
        if (submitted || pressed) applyPort();
    }
    if (portIssue) paneNote(DirectTheme::Font::caption, *portIssue, SystemColor::red);

    panelHeading(localized("Command addresses"));
    WidgetProbe::recordLastText(localized("Command addresses"));
    std::optional<std::string> copy;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8.0f, 3.0f});
    const float buttonSide = ImGui::GetFrameHeight();
    for (const auto& entry : addresses()) {
        const std::string address(entry.address);
        // The copy buttons share one name, so the address serves as the ID that tells the rows
        // apart.
        ImGui::PushID(address.c_str());
        const float rowStart = ImGui::GetCursorPosX();
        const float rowTop = ImGui::GetCursorPosY();
        ImGui::BeginGroup();
        // Wraps short of the column's edge so that a long address does not run under the copy
        // button.
        ImGui::PushTextWrapPos(rowStart + std::max(10.0f, width - buttonSide - 4.0f));
        run(address, DirectTheme::Font::mono, SystemColor::primaryText);
        if (!entry.hint.empty()) run(std::string(entry.hint), DirectTheme::Font::caption, SystemColor::secondaryText);
        ImGui::PopTextWrapPos();
        ImGui::EndGroup();
        const float rowBottom = ImGui::GetCursorPosY();
        // Centres the button on the text, leaving out the 3 of spacing that follows the group.
        // With the row from 100 to 143 and a button of 20, the offset is (43 - 3 - 20) / 2 = 10,
        // so it sits at 110. For text lower than the button the offset stops at 0.
        ImGui::SetCursorPos({rowStart + width - buttonSide, rowTop + std::max(0.0f, (rowBottom - rowTop - 3.0f - buttonSide) * 0.5f)});
        if (paneCopyButton("direct.oscCopyAddress", localized("Copy command address"), false)) copy = address;
        // The next row starts below the text or the button, whichever reaches further down, with 8
        // added. Without the maximum, a single line of text would let the next row overlap the
        // button.
        ImGui::SetCursorPos({rowStart, std::max(rowBottom, ImGui::GetCursorPosY()) + 8.0f});
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
    if (copy) copyToPasteboard(*copy);

    // With no parameters the whole section is left out, heading and separator included.
    if (!parameters_.empty()) {
        ImGui::Separator();
        panelHeading(localized("Current look controls"));
        WidgetProbe::recordLastText(localized("Current look controls"));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8.0f, 3.0f});
        for (const auto& parameter : parameters_) {
            ImGui::PushID(parameter.id.c_str());
            run(parameter.title, DirectTheme::Font::callout, SystemColor::primaryText);
            // The parameter's id takes the place of "name" in the address listed in the table
            // above.
            run("/velorama/parameter/" + parameter.id, DirectTheme::Font::mono, SystemColor::secondaryText);
            // With the spacing of 3 on both sides this leaves 11 between parameters, against 3
            // between a title and its address.
            ImGui::Dummy({0, 5.0f});
            ImGui::PopID();
        }
        ImGui::PopStyleVar();
    }
    // Matches the spacing pushed after the early return, so a closed section pushes and pops
    // nothing.
    ImGui::PopStyleVar();
}

} // namespace velorama::ui
