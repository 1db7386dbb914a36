#pragma once

// What the help guide remembers while it shows: the search texts, the chosen
// topic and the stack of pages of the one-column layout, and the rules that
// keep them in step. Every change of the selection or of the path goes through
// here, so the two layouts agree on what is open when the window is resized.
// The search results are kept for the query they were made for and made again
// only when it changes. Main thread only; nothing outlives the view.

#include "ui/help/HelpTopic.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velorama::ui {

class HelpGuideModel {
public:
    // The guide shows two columns from this offered width on, one stack below it.
    static constexpr float twoColumnMinimumWidth = 700.0f;
    static constexpr float sidebarMinimumWidth = 230.0f;
    static constexpr float sidebarIdealWidth = 270.0f;
    static constexpr float sidebarMaximumWidth = 340.0f;

    HelpGuideModel(std::optional<HelpTopic> initialTopic, std::function<void()> onReplayIntroduction,
                   bool showsCloseButton);

    static bool usesTwoColumns(float offeredWidth) { return offeredWidth >= twoColumnMinimumWidth; }

    const std::optional<HelpTopic>& initialTopic() const { return initialTopic_; }
    bool offersReplay() const { return static_cast<bool>(onReplayIntroduction_); }
    bool showsCloseButton() const { return showsCloseButton_; }

    // The view appeared: select the initial topic and, with an empty path, put it there.
    void applyInitialTopic();
    // A row or related topic of the two-column layout.
    void selectTopic(HelpTopic topic);
    // A row or related topic of the one-column layout.
    void pushTopic(HelpTopic topic);
    // The stack's back control.
    void popTopic();
    void clearQuery() { query = std::string(); }
    void replayIntroduction() const;

    // The observed state. Setting either runs the matching rule when the value changes.
    void setSelectedTopic(std::optional<HelpTopic> topic);
    void setPath(std::vector<HelpTopic> path);
    const std::optional<HelpTopic>& selectedTopic() const { return selectedTopic_; }
    const std::vector<HelpTopic>& path() const { return path_; }

    // Edited by the search fields directly.
    std::string query;
    std::string worldQuery;
    // Mirrors the keyboard focus of the topic search field; a selection clears it.
    bool searchIsFocused = false;

    // HelpTopic matching of `query`, made again only when the query changed.
    const std::vector<HelpTopic>& results();
    // The worlds matching `worldQuery`, likewise.
    const std::vector<const VisualSystemDescriptor*>& worldResults();
    // The list's topic section: the results, less the quick links while the query is empty.
    std::vector<HelpTopic> listedTopics();
    static const std::vector<HelpTopic>& quickLinks();
    // How many times the results were worked out, for the frame benchmark and tests.
    int searchesRun() const { return searchesRun_; }

private:
    void pathChanged();
    void selectionChanged();

    std::optional<HelpTopic> initialTopic_;
    std::function<void()> onReplayIntroduction_;
    bool showsCloseButton_;
    std::optional<HelpTopic> selectedTopic_;
    std::vector<HelpTopic> path_;

    std::optional<std::string> resultsQuery_;
    std::vector<HelpTopic> results_;
    std::optional<std::string> worldResultsQuery_;
    std::vector<const VisualSystemDescriptor*> worldResults_;
    int searchesRun_ = 0;
};

} // namespace velorama::ui
