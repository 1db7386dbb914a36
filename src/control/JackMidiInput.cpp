/*
 * Runs one JACK client per object: a factory builds it step by step, a static callback passes each
 * cycle's non-empty events to the receiver, and the destructor ends both. A step that fails sets
 * the error and returns null, and the half-built object then closes the client if one was opened.
 * JACK holds the object's raw address, which stays valid because the object lives on the heap and
 * only its unique_ptr moves.
 */
#include "control/JackMidiInput.h"

#include <jack/midiport.h>

#include <unistd.h>

#include <cstring>
#include <mutex>

namespace velorama {

namespace {

void writeJackMessage(const char* message)
{
    static constexpr char prefix[] = "JACK: ";
    char line[512];
    size_t length = sizeof prefix - 1;
    std::memcpy(line, prefix, length);
    // The text may fill 512 - 6 - 1 = 505 bytes, which leaves one for the newline; a longer
    // message is cut, and a null one prints the prefix alone.
    const size_t text = message ? strnlen(message, sizeof line - length - 1) : 0;
    std::memcpy(line + length, message, text);
    length += text;
    line[length++] = '\n';
    const ssize_t written = ::write(STDERR_FILENO, line, length);
    (void)written;
}

} // namespace

void JackMidiInput::routeJackMessages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(&writeJackMessage);
        jack_set_info_function(&writeJackMessage);
    });
}

JackMidiInput::JackMidiInput(Receiver receiver) : receiver_(std::move(receiver)) {}

std::unique_ptr<JackMidiInput> JackMidiInput::open(const std::string& clientName, const std::string& portName,
                                                   const std::string& sourcePort, Receiver receiver, std::string& error)
{
    routeJackMessages();
    std::unique_ptr<JackMidiInput> input(new JackMidiInput(std::move(receiver)));
    jack_status_t status{};
    // With JackNoStartServer the open fails when no server is running, instead of launching one.
    input->client_ = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
    if (!input->client_) {
        error = "the JACK client could not open (status " + std::to_string(int(status)) + ")";
        return nullptr;
    }
    input->port_ = jack_port_register(input->client_, portName.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!input->port_) {
        error = "the JACK port " + portName + " could not be registered";
        return nullptr;
    }
    // JACK takes a process callback only while the client is inactive. The callback can run as
    // soon as activation begins, so the port and receiver are already in place.
    if (jack_set_process_callback(input->client_, &JackMidiInput::process, input.get()) != 0
        || jack_activate(input->client_) != 0) {
        error = "the JACK client could not be activated";
        return nullptr;
    }
    // Ports can be connected only once their client is active, so this step comes last.
    if (jack_connect(input->client_, sourcePort.c_str(), jack_port_name(input->port_)) != 0) {
        error = "JACK could not connect " + sourcePort;
        return nullptr;
    }
    return input;
}

JackMidiInput::~JackMidiInput()
{
    // Closing deactivates first, so no process callback runs once it returns,
    // and the server takes the port away with the client.
    if (client_) jack_client_close(client_);
}

int JackMidiInput::process(jack_nframes_t frames, void* self)
{
    auto& input = *static_cast<JackMidiInput*>(self);
    void* buffer = jack_port_get_buffer(input.port_, frames);
    const jack_nframes_t count = jack_midi_get_event_count(buffer);
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0) continue;
        // The bytes lie in JACK's port buffer, which holds good for this cycle only, so a receiver
        // that keeps them must copy them.
        input.receiver_(event.buffer, event.size);
    }
    return 0;
}

} // namespace velorama
