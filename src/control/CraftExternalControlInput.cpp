/*
 * Feeds raw MIDI controller and OSC values to two callbacks on the main executor. Each enable call
 * first tears down its old feed, then subscribes before starting the service, so calling it again
 * restarts the feed.
 */
#include "control/CraftExternalControlInput.h"

#include "platform/WhileAlive.h"

namespace velorama {

CraftExternalControlInput::CraftExternalControlInput(MainExecutor& executor, MIDIBackend backend)
    : executor_(executor), midi_(backend)
{
}

CraftExternalControlInput::~CraftExternalControlInput()
{
    midiTask_.cancel();
    oscTask_.cancel();
    midi_.stop();
    osc_.stop();
    onMIDI = nullptr;
    onOSC = nullptr;
}

void CraftExternalControlInput::setMIDIEnabled(bool enabled)
{
    midiEnabled.set(enabled);
    midiTask_.cancel();
    midi_.stop();
    if (!enabled) return;
    midiTask_ = midi_.envelopes(StreamBufferPolicy::newest(512));
    midiTask_.consumeOn(executor_, whileAlive(lifetime_, [this](MIDIInputEnvelope envelope) {
                            const auto& e = envelope.event;
                            // Other message kinds are dropped, as is a value that arrives while no
                            // callback is set.
                            if (e.kind != MIDIInputEvent::Kind::controlChange || !onMIDI) return;
                            // The shift leaves the controller's seven-bit step: 65024 and 65535
                            // both give 127 and so 1.0.
                            onMIDI(std::to_string(e.channel + 1) + ":" + std::to_string(e.controller),
                                   double(e.value >> 9) / 127.0);
                        }));
    midi_.start([this, weak = std::weak_ptr<int>(lifetime_)](std::optional<MIDIServiceError> error) {
        if (!error) return;
        // The service's answer is posted to the executor, so `issue` is set there and only while
        // this object lives.
        executor_.post(whileAlive(weak, [this, text = localizedDescription(*error)] { issue.set(text); }));
    });
}

void CraftExternalControlInput::setOSCEnabled(bool enabled, uint16_t port, bool localOnly)
{
    oscEnabled.set(enabled);
    oscTask_.cancel();
    osc_.stop();
    if (!enabled) return;
    oscTask_ = osc_.values();
    oscTask_.consumeOn(executor_, whileAlive(lifetime_, [this](OSCAddressValue value) {
                           if (onOSC) onOSC(value.address, double(value.value));
                       }));
    // Unlike the MIDI start, this one returns its error directly.
    if (auto error = osc_.start(port, localOnly, false)) issue.set(localizedDescription(*error));
}

} // namespace velorama
