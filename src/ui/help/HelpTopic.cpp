/*
 * Answers what a help topic consists of and which topics or worlds a search finds. A fixed table
 * gives each topic its raw value, icon, step count and related topics; the raw value is also the
 * prefix under which its texts are looked up in the help tables. Search joins a topic's texts into
 * one string and tests the query against it, with the worlds topic also matching through the
 * visual catalogue. Texts are fetched on every call, so results follow whichever help tables are
 * loaded.
 */
#include "ui/help/HelpTopic.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "platform/FoldedText.h"
#include "platform/UnicodeText.h"
#include "ui/help/HelpStrings.h"

namespace velorama::ui {

namespace {

using T = HelpTopic;

struct Row {
    std::string_view raw;
    VIconSymbol symbol;
    // Must agree with the numbered texts in the help files: 3 asks for ".step1" to ".step3", and 0
    // asks for none.
    int steps;
    std::vector<HelpTopic> related;
};

// Rows stand in the order of the HelpTopic enumerators, because row() uses the enumerator's value
// as the index: liveSet has the value 4 and so must be the fifth row. Adding or moving a topic
// means changing the enum, this table and the array sizes together.
const std::array<Row, 16>& rows()
{
    static const std::array<Row, 16> table = {{
        {"gettingStarted", VIconSymbol::play, 3, {T::audio, T::response, T::controls}},
        {"controls", VIconSymbol::tools, 4, {T::liveSet, T::cues, T::customization}},
        {"audio", VIconSymbol::audio, 3, {T::response, T::presentation, T::troubleshooting}},
        {"response", VIconSymbol::microphone, 4, {T::audio, T::customization, T::worlds}},
        {"liveSet", VIconSymbol::library, 3, {T::journeys, T::collection, T::customization}},
        {"journeys", VIconSymbol::automatic, 3, {T::liveSet, T::cues, T::rendering}},
        {"cues", VIconSymbol::performanceCues, 4, {T::shortcuts, T::safety, T::journeys}},
        {"customization", VIconSymbol::tools, 3, {T::layers, T::response, T::worlds}},
        {"layers", VIconSymbol::layers, 3, {T::customization, T::rendering}},
        {"rendering", VIconSymbol::controls, 4, {T::presentation, T::troubleshooting, T::safety}},
        {"presentation", VIconSymbol::display, 3, {T::rendering, T::audio, T::troubleshooting}},
        {"collection", VIconSymbol::lockKey, 3, {T::liveSet, T::troubleshooting}},
        {"safety", VIconSymbol::warning, 3, {T::cues, T::rendering}},
        {"troubleshooting", VIconSymbol::diagnostics, 4, {T::audio, T::presentation, T::collection}},
        {"shortcuts", VIconSymbol::keyboard, 0, {T::cues, T::controls}},
        {"worlds", VIconSymbol::visualGalaxy, 0, {T::customization, T::response}},
    }};
    return table;
}

const Row& row(HelpTopic topic) { return rows()[size_t(topic)]; }

// For cues and ".title" this looks up the help key "cues.title"; a text missing from both tables
// comes back as its resource key.
std::string field(HelpTopic topic, std::string_view suffix)
{
    std::string key(row(topic).raw);
    key += suffix;
    return localizedHelpString(key);
}

// The texts one topic is searched over, joined with single spaces.
std::string searchText(HelpTopic topic)
{
    std::string text = title(topic);
    for (const std::string& part : {overview(topic), tip(topic), location(topic), keywords(topic)}) {
        // The space keeps the last word of one text from running into the first word of the next.
        text += ' ';
        text += part;
    }
    for (const std::string& step : steps(topic)) {
        text += ' ';
        text += step;
    }
    return text;
}

} // namespace

const std::array<HelpTopic, 16>& allHelpTopics()
{
    static const std::array<HelpTopic, 16> topics = [] {
        std::array<HelpTopic, 16> all{};
        // Relies on the enumerators running from 0 to 15 without gaps.
        for (size_t i = 0; i < all.size(); ++i) all[i] = HelpTopic(i);
        return all;
    }();
    return topics;
}

std::string_view rawValue(HelpTopic topic) { return row(topic).raw; }

// The comparison is exact, including case; an unknown name gives no topic.
std::optional<HelpTopic> helpTopicFromRawValue(std::string_view raw)
{
    for (const HelpTopic topic : allHelpTopics())
        if (rawValue(topic) == raw) return topic;
    return std::nullopt;
}

VIconSymbol symbol(HelpTopic topic) { return row(topic).symbol; }
const std::vector<HelpTopic>& relatedTopics(HelpTopic topic) { return row(topic).related; }
int stepCount(HelpTopic topic) { return row(topic).steps; }

std::string title(HelpTopic topic) { return field(topic, ".title"); }
std::string overview(HelpTopic topic) { return field(topic, ".overview"); }
std::string location(HelpTopic topic) { return field(topic, ".mac.location"); }
std::string tip(HelpTopic topic) { return field(topic, ".tip"); }
std::string keywords(HelpTopic topic) { return field(topic, ".keywords"); }

std::vector<std::string> steps(HelpTopic topic)
{
    std::vector<std::string> texts;
    for (int n = 1; n <= stepCount(topic); ++n) texts.push_back(field(topic, ".step" + std::to_string(n)));
    return texts;
}

std::vector<HelpTopic> matchingTopics(std::string_view query)
{
    std::vector<HelpTopic> matches;
    // A blank query matches every topic through its texts anyway, so the catalogue search is
    // skipped for it.
    const bool namesSomething = !trimmedWhitespace(query).empty();
    for (const HelpTopic topic : allHelpTopics()) {
        // A matching world brings the topic in even if the topic's own texts lack the words; the
        // continue keeps it from being added a second time below. Without such a world it is
        // judged by its texts like the others.
        if (topic == HelpTopic::worlds && namesSomething && !matchingWorlds(query).empty()) {
            matches.push_back(topic);
            continue;
        }
        if (foldedContainsEveryToken(searchText(topic), query)) matches.push_back(topic);
    }
    return matches;
}

// The words of a query may come from different parts of one world, say one from its name and
// another from a parameter title, since they are joined before the test. The result holds
// addresses of catalogue entries, which the caller does not own.
std::vector<const VisualSystemDescriptor*> matchingWorlds(std::string_view query)
{
    std::vector<const VisualSystemDescriptor*> matches;
    for (const VisualSystemDescriptor& world : VisualSystemCatalog::orderedDescriptors()) {
        std::string text = world.displayName;
        text += ' ';
        text += world.localizedDescription();
        for (const VisualParameterDescriptor& parameter : VisualSystemCatalog::parameterDescriptors(world.id)) {
            text += ' ';
            text += parameter.title;
        }
        if (foldedContainsEveryToken(text, query)) matches.push_back(&world);
    }
    return matches;
}

} // namespace velorama::ui
