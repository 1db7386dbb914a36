/*
 * Stands in for the workspace behind the window model's port, with two kinds of overrides. The
 * state getters and setters go straight to the fields and leave nothing in the log, while the
 * operations append one string and have no other effect. A test sets the fields, lets the window
 * act, and then compares the log for which operations ran and in what order.
 */
#pragma once

// The workspace's state as plain fields, for the window's tests: every
// operation the window calls is recorded in order.

#include "app/workspace/DirectWorkspaceWindowModel.h"

#include <optional>
#include <string>
#include <vector>

namespace velorama::testing {

struct RecordingWorkspacePort final : ui::DirectWorkspaceWindowPort {
    std::optional<ui::DirectPanel> panelValue;
    bool clean = false;
    std::optional<std::string> notice;
    std::optional<std::string> issueText;
    bool customization = false;
    std::string title = "Velorama";
    std::vector<std::string> calls;

    std::optional<ui::DirectPanel> panel() const override { return panelValue; }
    void setPanel(std::optional<ui::DirectPanel> p) override { panelValue = p; }
    bool isCleanPreview() const override { return clean; }
    void setCleanPreview(bool c) override { clean = c; }
    std::optional<std::string> transientNotice() const override { return notice; }
    void clearTransientNotice() override { notice.reset(); }
    bool showsCustomization() const override { return customization; }
    void setShowsCustomization(bool s) override { customization = s; }
    void cancelPreparation() override { calls.push_back("cancelPreparation"); }
    // Noted under a different word than the analytics call, so the two can be told apart for the
    // same world.
    void loadCompositionForVisualSystem(const VisualSystemID& w) override { calls.push_back("load " + w.rawValue()); }
    void scheduleCheckpoint() override { calls.push_back("checkpoint"); }
    void sendVisualizationSelected(const VisualSystemID& w) override { calls.push_back("analytics " + w.rawValue()); }
    void saveSetup(const std::string& name) override { calls.push_back("save " + name); }
    void resetEnergyTakeover() override { calls.push_back("resetTakeover"); }
    // std::to_string writes six decimals, so 0.5 is logged as "sceneMotion 0.500000".
    void setSceneMotion(float v) override { calls.push_back("sceneMotion " + std::to_string(v)); }
    std::string activeVisualTitle() const override { return title; }
    std::optional<std::string> issue() const override { return issueText; }
    void clearIssue() override { issueText.reset(); }
};

} // namespace velorama::testing
