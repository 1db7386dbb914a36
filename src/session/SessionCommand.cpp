/*
 * Turns a line of text into one command and carries it out on a session. Parsing yields a variant,
 * and perform hands its content to the matching session method. Completion is reported by the
 * callback: at once for most commands, but through the session for a pause or resume.
 */
#include "session/SessionCommand.h"

#include "session/PerformanceSession.h"

namespace velorama {

std::optional<SessionCommand> SessionCommand::parse(std::string_view text)
{
    using E = PerformanceEvent;
    static constexpr std::pair<std::string_view, PerformanceEvent> events[] = {
        {"next", E::nextVisual}, {"previous", E::previousVisual}, {"blackout", E::blackout}, {"freeze", E::freeze},
        {"build", E::build},     {"drop", E::drop},               {"breakdown", E::breakdown}, {"flash", E::flash},
    };
    // Words must match exactly, including case and surrounding spaces.
    for (const auto& [word, event] : events)
        if (text == word) return SessionCommand{Event{event}};
    if (text == "pause") return SessionCommand{Pause{true}};
    if (text == "resume") return SessionCommand{Pause{false}};
    if (text == "auto=on") return SessionCommand{AutoMode{true}};
    if (text == "auto=off") return SessionCommand{AutoMode{false}};
    constexpr std::string_view select = "select=";
    // The length test makes a bare "select=" no command. Whether the world exists is not checked
    // here.
    if (text.starts_with(select) && text.size() > select.size())
        return SessionCommand{Select{VisualSystemID(text.substr(select.size()))}};
    return std::nullopt;
}

void SessionCommand::perform(PerformanceSession& session, std::function<void()> done) const
{
    if (const auto* e = std::get_if<Event>(&value)) {
        session.triggerEvent(e->event, PerformanceEventSource::interface);
    } else if (const auto* s = std::get_if<Select>(&value)) {
        session.selectVisualSystem(s->world);
    } else if (const auto* a = std::get_if<AutoMode>(&value)) {
        session.setAutoModeEnabled(a->enabled);
    } else if (const auto* p = std::get_if<Pause>(&value)) {
        // Returns here because the session takes over the callback; falling through to the call
        // below would use a function that has been moved from.
        return session.setSessionPaused(p->paused, std::move(done));
    }
    if (done) done();
}

} // namespace velorama
