/*
 * Keeps the chosen help topic and the page stack in step by letting a change to one update the
 * other. Selecting, pushing and popping end in setSelectedTopic or setPath, and both return early
 * when the value is unchanged, which is what ends their mutual calls. Search results are worked
 * out on demand and cached beside the query that produced them.
 */
#include "ui/help/HelpGuideModel.h"

#include <algorithm>

namespace velorama::ui {

HelpGuideModel::HelpGuideModel(std::optional<HelpTopic> initialTopic, std::function<void()> onReplayIntroduction,
                               bool showsCloseButton)
    : initialTopic_(initialTopic), onReplayIntroduction_(std::move(onReplayIntroduction)),
      showsCloseButton_(showsCloseButton)
{
}

void HelpGuideModel::applyInitialTopic()
{
    setSelectedTopic(initialTopic_);
    if (initialTopic_ && path_.empty()) setPath({*initialTopic_});
}

void HelpGuideModel::selectTopic(HelpTopic topic) { setSelectedTopic(topic); }

void HelpGuideModel::pushTopic(HelpTopic topic)
{
    std::vector<HelpTopic> path = path_;
    path.push_back(topic);
    setPath(std::move(path));
}

void HelpGuideModel::popTopic()
{
    if (path_.empty()) return;
    std::vector<HelpTopic> path = path_;
    path.pop_back();
    setPath(std::move(path));
}

void HelpGuideModel::replayIntroduction() const
{
    if (onReplayIntroduction_) onReplayIntroduction_();
}

void HelpGuideModel::setSelectedTopic(std::optional<HelpTopic> topic)
{
    if (topic == selectedTopic_) return;
    selectedTopic_ = topic;
    selectionChanged();
}

void HelpGuideModel::setPath(std::vector<HelpTopic> path)
{
    if (path == path_) return;
    path_ = std::move(path);
    pathChanged();
}

void HelpGuideModel::pathChanged()
{
    setSelectedTopic(path_.empty() ? std::nullopt : std::optional<HelpTopic>(path_.back()));
}

// With path {audio}, selecting cues replaces it with {cues}; pathChanged then asks for cues again
// and stops at the equality test. Pushing cues instead gives {audio, cues}, which is kept.
void HelpGuideModel::selectionChanged()
{
    searchIsFocused = false;
    if (!selectedTopic_) return;
    const HelpTopic topic = *selectedTopic_;
    // Keeps the one-column stack showing the selection when the window narrows;
    // a push already put it last, so the stack keeps every page.
    if (path_.empty() || path_.back() != topic) setPath({topic});
    // The world browser starts from the topic search text, so an empty topic search also clears an
    // earlier world search.
    if (topic == HelpTopic::worlds) worldQuery = query;
}

const std::vector<HelpTopic>& HelpGuideModel::results()
{
    // The cached query starts without a value, so the first call searches even when the query is
    // empty.
    if (resultsQuery_ != query) {
        results_ = matchingTopics(query);
        resultsQuery_ = query;
        ++searchesRun_;
    }
    return results_;
}

const std::vector<const VisualSystemDescriptor*>& HelpGuideModel::worldResults()
{
    if (worldResultsQuery_ != worldQuery) {
        worldResults_ = matchingWorlds(worldQuery);
        worldResultsQuery_ = worldQuery;
        ++searchesRun_;
    }
    return worldResults_;
}

const std::vector<HelpTopic>& HelpGuideModel::quickLinks()
{
    static const std::vector<HelpTopic> links = {HelpTopic::gettingStarted, HelpTopic::controls, HelpTopic::shortcuts,
                                                 HelpTopic::troubleshooting};
    return links;
}

std::vector<HelpTopic> HelpGuideModel::listedTopics()
{
    // A copy, so dropping the quick links leaves the cached results whole.
    std::vector<HelpTopic> topics = results();
    if (query.empty())
        std::erase_if(topics, [](HelpTopic t) { return std::ranges::find(quickLinks(), t) != quickLinks().end(); });
    return topics;
}

} // namespace velorama::ui
