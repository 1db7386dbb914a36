#pragma once

// The MIDI pane of the Perform panel's MIDI tab: switches MIDI input on and
// off, picks the input to listen to, assigns one of ten show actions to a
// control by MIDI learn or by hand, offers the MIDI clock and soft-takeover
// options and lists the mappings with a way to remove each.
//
// Everything that outlives the pane goes through the control bridge, its
// mapping engine (learn state, mappings, soft takeover, the controller
// profile) and the preferences the bridge holds. The pane keeps only view
// state, made afresh with the pane: the host makes it when the tab is shown
// and drops it when another tab is chosen, while a learn under way lives on
// in the engine. The host passes the active world's parameters every frame.
//
// Device names, the MIDI issue, the last input and parameter titles are
// drawn as they come, never as a format string or a label.
//
// Main thread only. The bridge and the executor must outlive the pane.

#include "app/workspace/DirectMappingAction.h"
#include "control/MIDIControlMapping.h"
#include "model/catalog/VisualParameterDescriptor.h"
#include "platform/MainExecutor.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velorama {
class DirectControlBridge;
class MIDIMappingEngine;
} // namespace velorama

namespace velorama::ui {

class DirectMIDIActivityView;

class DirectMIDIView {
public:
    // A row of the "Input" picker; the empty tag is "All MIDI inputs".
    struct InputChoice {
        std::string title;
        std::string tag;
        bool operator==(const InputChoice&) const = default;
    };

    // Runs the parameter normalisation at once, as the pane appears.
    DirectMIDIView(DirectControlBridge& bridge, std::vector<VisualParameterDescriptor> parameters,
                   MainExecutor& executor);
    ~DirectMIDIView();
    DirectMIDIView(const DirectMIDIView&) = delete;
    DirectMIDIView& operator=(const DirectMIDIView&) = delete;

    // The active world's parameters, passed every frame. The look-control
    // choice is normalised again only when the identifiers differ element by
    // element from the ones held.
    void setParameters(const std::vector<VisualParameterDescriptor>& parameters);
    const std::vector<VisualParameterDescriptor>& parameters() const { return parameters_; }

    // --- View state -------------------------------------------------------------
    DirectMappingAction action = DirectMappingAction::energy;
    bool manual = false;
    MIDIMessageKind kind = MIDIMessageKind::controlChange;
    int channel = 0;   // 0…15, shown 1…16
    int number = 1;    // 0…127
    std::string parameterID;
    MIDIControlBehavior energyBehavior = MIDIControlBehavior::absolute;
    bool advanced = false;

    // --- Rules ------------------------------------------------------------------
    static bool isKnob(DirectMappingAction action);
    std::vector<InputChoice> inputChoices() const;
    // The stored source, or the empty tag for all inputs.
    std::string selectedInputTag() const;
    bool isLearning() const;
    ControlDestination currentDestination() const;
    bool canAssign() const;
    // MIDI on, not starting, a source present and `canAssign`.
    bool canStartLearning() const;
    // "Assign a knob" or "Assign a button".
    std::string assignButtonLabel() const;
    // "Turn the knob you want to use" or "Press the button you want to use".
    std::string waitingPrompt() const;
    // "Received CC · channel 1" while a candidate waits and Advanced is open.
    std::optional<std::string> receivedLine() const;
    bool showsNoControllerText() const;
    bool showsActivity() const;
    // The bridge's last input, only while Advanced is open.
    std::optional<std::string> shownLastInput() const;

    // The parameter's title, else its identifier, else the destination's title.
    std::string mappingTitle(const MIDIControlMapping& mapping) const;
    // "CC 7 · Ch 1", "Note 60 · Ch 10", "Pitch bend  · Ch 3", "CC 1 · Ch Any".
    static std::string messageSummary(const MIDIMessageMatch& message);
    static std::string kindShortTitle(MIDIMessageKind kind);
    // "Remove Energy mapping".
    std::string removeLabel(const MIDIControlMapping& mapping) const;

    // --- Operations ---------------------------------------------------------------
    void setMIDIEnabled(bool enabled);
    // The tag of an input row: the empty one stores no identifier.
    void chooseInput(const std::string& tag);
    // Writes and saves the document's MIDI clock flag, nothing more.
    void setReceivesClock(bool receives);
    void setSoftTakeover(bool enabled);
    // A tile switched on; a tile already on stays on.
    void selectAction(DirectMappingAction value);
    void normalizeParameterSelection();
    void startLearning();
    void cancelLearning();
    void useLearnedControl();
    void addManualMapping();
    void removeMapping(const MIDIControlMapping& mapping);

    // Fills the space offered, scrolling.
    void draw();

private:
    MIDIMappingEngine& engine() const;
    void drawHeader(float width);
    void drawInputPicker(float width);
    void drawStatus(float width);
    void drawActionGrid(float width);
    void drawLearnSection(float width);
    void drawAdvanced(float width);
    void drawManualForm(float width);
    void drawMappings(float width);

    DirectControlBridge& bridge_;
    MainExecutor& executor_;
    std::vector<VisualParameterDescriptor> parameters_;
    std::unique_ptr<DirectMIDIActivityView> activity_;   // made while the card shows
};

} // namespace velorama::ui
