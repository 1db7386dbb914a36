#pragma once

// The help guide's sixteen topics. A topic is its texts (looked up through
// localizedHelpString under "<raw value>.<field>") and a few tables kept here:
// its icon, how many numbered steps it has and which topics it points on to.

#include "model/catalog/VisualSystemDescriptor.h"
#include "ui/VIconSymbol.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorama::ui {

enum class HelpTopic {
    gettingStarted,
    controls,
    audio,
    response,
    liveSet,
    journeys,
    cues,
    customization,
    layers,
    rendering,
    presentation,
    collection,
    safety,
    troubleshooting,
    shortcuts,
    worlds,
};

// Every topic in declaration order, the order of every list and search result.
const std::array<HelpTopic, 16>& allHelpTopics();

// The case name, which is also the topic's identity ("gettingStarted").
std::string_view rawValue(HelpTopic topic);
std::optional<HelpTopic> helpTopicFromRawValue(std::string_view raw);

VIconSymbol symbol(HelpTopic topic);
const std::vector<HelpTopic>& relatedTopics(HelpTopic topic);
int stepCount(HelpTopic topic);

// The texts of the topic's fields.
std::string title(HelpTopic topic);
std::string overview(HelpTopic topic);
std::string location(HelpTopic topic);
std::string tip(HelpTopic topic);
std::string keywords(HelpTopic topic);
// Steps 1 to stepCount, empty for shortcuts and worlds.
std::vector<std::string> steps(HelpTopic topic);

// Topics whose texts hold every word of the query (folded: case and accents
// ignored), in declaration order; the worlds topic also matches when the
// trimmed query is not empty and finds a world. A query of no words matches all.
std::vector<HelpTopic> matchingTopics(std::string_view query);

// Built-in worlds, in catalogue order, whose name, description and parameter
// titles hold every word of the query.
std::vector<const VisualSystemDescriptor*> matchingWorlds(std::string_view query);

} // namespace velorama::ui
