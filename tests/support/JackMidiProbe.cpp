/*
 * Carries MIDI messages from test threads to a JACK process callback through a ring buffer. send()
 * stores a message as a length byte and its bytes, and process() moves whole messages into the
 * output port's buffer. A constructor step that fails leaves client_ or port_ null, so isOpen() is
 * false and send() refuses.
 */
#include "support/JackMidiProbe.h"

#include <jack/midiport.h>

#include <cstdint>

namespace velorama::testing {

namespace {

// Each queued message is its length (one byte) followed by its bytes.
constexpr size_t kQueueBytes = 16 * 1024;
// The length byte sets this limit: 256 would be stored as 0 and the message's own bytes then read
// as lengths.
constexpr size_t kLongestMessage = 255;

} // namespace

JackMidiProbe::JackMidiProbe(const std::string& client, const std::string& port)
{
    // The queue must exist before jack_activate(), after which process() may run at once.
    queue_ = jack_ringbuffer_create(kQueueBytes);
    jack_status_t status{};
    client_ = jack_client_open(client.c_str(), jack_options_t(JackNoStartServer | JackUseExactName), &status);
    if (!client_) {
        error_ = "JACK client " + client + " could not open (status " + std::to_string(int(status)) + ")";
        return;
    }
    port_ = jack_port_register(client_, port.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!port_) {
        error_ = "JACK port " + client + ":" + port + " could not be registered";
        return;
    }
    jack_set_process_callback(client_, &JackMidiProbe::process, this);
    if (jack_activate(client_) != 0) {
        error_ = "JACK client " + client + " could not be activated";
        // Marks the probe as not open, while client_ stays set so that the destructor still closes
        // it.
        port_ = nullptr;
    }
}

JackMidiProbe::~JackMidiProbe()
{
    if (client_) {
        // Closing deactivates first: once it returns no process callback runs.
        jack_client_close(client_);
    }
    jack_ringbuffer_free(queue_);
}

bool JackMidiProbe::send(const std::vector<unsigned char>& bytes)
{
    if (!isOpen() || bytes.empty() || bytes.size() > kLongestMessage) return false;
    // A JACK ring buffer allows one writer and one reader; the lock makes all senders one writer,
    // and process() never waits for it.
    std::lock_guard lock(sending_);
    if (jack_ringbuffer_write_space(queue_) < bytes.size() + 1) return false;
    const auto length = uint8_t(bytes.size());
    jack_ringbuffer_write(queue_, reinterpret_cast<const char*>(&length), 1);
    jack_ringbuffer_write(queue_, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
}

int JackMidiProbe::process(jack_nframes_t frames, void* self)
{
    auto& probe = *static_cast<JackMidiProbe*>(self);
    void* buffer = jack_port_get_buffer(probe.port_, frames);
    jack_midi_clear_buffer(buffer);
    uint8_t length = 0;
    // Peeking leaves the length queued. The callback can run between send()'s two writes, so a
    // message is taken only once all its bytes are there.
    while (jack_ringbuffer_peek(probe.queue_, reinterpret_cast<char*>(&length), 1) == 1 &&
           jack_ringbuffer_read_space(probe.queue_) >= size_t(length) + 1) {
        // A period's buffer holds only so many events: the rest wait for the next period.
        jack_midi_data_t* event = jack_midi_event_reserve(buffer, 0, length);
        if (!event) break;
        jack_ringbuffer_read_advance(probe.queue_, 1);
        jack_ringbuffer_read(probe.queue_, reinterpret_cast<char*>(event), length);
    }
    return 0;
}

} // namespace velorama::testing
