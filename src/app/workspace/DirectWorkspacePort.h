#pragma once

// The workspace window's port over the real objects: the workspace, the
// coordinator, its session and the output. Reads go straight to them on every
// call; nothing is copied.

#include "app/workspace/DirectWorkspaceWindowModel.h"

#include <memory>

namespace velorama {

class AppCoordinator;
class DirectAnalytics;
class DirectWorkspace;
class ProfessionalOutputController;

namespace ui {

class DirectWorkspacePort final : public DirectWorkspaceWindowPort {
public:
    // `output` may be null (no paused notice); `analytics` null means the shared instance.
    DirectWorkspacePort(AppCoordinator& coordinator, DirectWorkspace& workspace,
                        std::shared_ptr<ProfessionalOutputController> output, DirectAnalytics* analytics = nullptr);

    // The values whose changes the window reacts to.
    DirectWorkspaceChangeSources changeSources();

    std::optional<DirectPanel> panel() const override;
    void setPanel(std::optional<DirectPanel> panel) override;
    bool isCleanPreview() const override;
    void setCleanPreview(bool clean) override;
    std::optional<std::string> transientNotice() const override;
    void clearTransientNotice() override;
    void setShowsCustomization(bool shows) override;
    void cancelPreparation() override;
    void loadCompositionForVisualSystem(const VisualSystemID& world) override;
    void scheduleCheckpoint() override;
    void sendVisualizationSelected(const VisualSystemID& world) override;
    void saveSetup(const std::string& name) override;
    void resetEnergyTakeover() override;
    void setSceneMotion(float value) override;

    std::string activeVisualTitle() const override;
    std::string musicSourceTitle() const override;
    bool isFrozen() const override;
    bool isBlackout() const override;
    float sceneMotion() const override;
    bool isAudienceOutputPresented() const override;
    std::string outputDisplayName() const override;
    bool isLaptopPreviewPaused() const override;
    bool isLayerEditorPresented() const override;
    bool showsCustomization() const override;
    bool showsRotation() const override;
    void setShowsRotation(bool shows) override;
    std::optional<std::string> issue() const override;
    void clearIssue() override;

private:
    AppCoordinator& coordinator_;
    DirectWorkspace& workspace_;
    std::shared_ptr<ProfessionalOutputController> output_;
    DirectAnalytics* analytics_;
};

} // namespace ui
} // namespace velorama
