#pragma once

// The rules of the live inspector: everything it shows is read from the
// coordinator when asked (the active world, its parameters, the Custom Visual
// in use, the unsaved changes, the audio tuning) and every control calls one
// of the coordinator's, the session's or the tuning's operations at once. A
// world parameter's value goes in three steps: begin editing the active
// visual, make it a Custom Visual, then set the value.
//
// Main thread only. The coordinator must outlive the model.

#include "model/catalog/VisualDocument.h"
#include "model/catalog/VisualParameterSection.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velorama {
class AppCoordinator;
}

namespace velorama::ui {

// What the inspector's controls call. `of` binds them to the coordinator;
// tests wrap them to see the calls.
struct LiveInspectorActions {
    std::function<void()> beginEditingActiveVisual;
    std::function<void()> createCustomVisual;
    std::function<void(const std::string& parameter, double value)> setVisualParameter;
    std::function<void()> resetActiveVisual;
    std::function<void()> updateCustomVisual;
    std::function<void()> presentSaveCustomVisualDialog;
    std::function<void(const VisualDocument&)> presentRenameCustomVisualDialog;
    std::function<void(const VisualDocument&)> duplicateCustomVisual;
    std::function<void(const VisualDocument&)> confirmDeleteCustomVisual;
    std::function<void()> openCustomVisualEditor;
    std::function<void(bool)> updateAutoLevelEnabled;
    std::function<void(double)> updateAnalysisGain;
    std::function<void(double)> updateImpact;
    std::function<void()> applyGlobalResponseDefaults;

    static LiveInspectorActions of(AppCoordinator& coordinator);
};

class LiveInspectorModel {
public:
    static constexpr double minimumGain = -12.0;
    static constexpr double maximumGain = 24.0;

    explicit LiveInspectorModel(AppCoordinator& coordinator);
    LiveInspectorModel(AppCoordinator& coordinator, LiveInspectorActions actions);

    // The active world's name; "Current Visual" for a world the catalogue does not describe.
    std::string title() const;
    // The Custom Visual chosen for the active world, if any.
    std::optional<VisualDocument> customVisual() const;
    bool hasUnsavedChanges() const;

    struct ParameterRow {
        std::string id;
        std::string title;
        double value = 0;   // the manual value, else the default
        double displayMultiplier = 1;
    };
    // The active world's parameters of one section, in catalogue order.
    std::vector<ParameterRow> parameterRows(VisualParameterSection section) const;
    void setParameter(const std::string& id, double value);

    bool autoLevelEnabled() const;
    void setAutoLevelEnabled(bool enabled);
    double gain() const;
    void setGain(double decibels);
    double impact() const;
    void setImpact(double impact);
    void useDefaults();

    // "<whole number> dB" in the current locale: −3.4 → "-3 dB".
    static std::string gainText(double decibels);

    // The "More" menu, top to bottom; `divider` separates groups.
    enum class MenuItem { rename, duplicate, divider, reset, deleteCustomVisual };
    std::vector<MenuItem> menuItems() const;
    static std::vector<MenuItem> menuItems(bool customVisualInUse);
    static std::string menuTitle(MenuItem item);
    // Runs an item for the document the menu was built with.
    void perform(MenuItem item, const std::optional<VisualDocument>& document);

    void update();
    void saveAs();
    // Opens the Custom Visual editor over the composition.
    bool canEditLayers() const { return true; }
    void editLayers();

private:
    AppCoordinator& coordinator_;
    LiveInspectorActions actions_;
};

} // namespace velorama::ui
