/*
 * Finds the system's MIDI sources, keeps an input open to the wanted ones and broadcasts their
 * decoded messages. start() queues createClientAndPort, which opens a listing client, connects the
 * sources and starts the poller; refreshConnections and a changed port list lead back to
 * connectSources. A message travels from the input's callback through Connection::deliver, which
 * filters and decodes it, to the envelope broadcaster in Core. Client, connections and last
 * listing are touched on the lifecycle queue without a lock, so new code that uses them must run
 * there too. stop() takes everything down in dispose.
 */
#include "control/MIDIService.h"

#include "control/JackMidiInput.h"

#include "platform/Clock.h"
#include "platform/Localization.h"
#include "platform/Logger.h"

#include <RtMidi.h>

#include <pthread.h>

#include <cctype>
#include <future>

namespace velorama {

namespace {

const Logger& logger()
{
    static const Logger log("MIDI");
    return log;
}

// RtMidi reports through this instead of printing or throwing once it is set.
void collectError(RtMidiError::Type type, const std::string& text, void* userData)
{
    // A debug warning must not count as a failure: openClient gives up on a backend as soon as it
    // finds text here. Of several errors the last one stays.
    if (type == RtMidiError::DEBUG_WARNING) return;
    if (userData) *static_cast<std::string*>(userData) = text;
}

void ignoreError(RtMidiError::Type, const std::string&, void*) {}

// The process-wide number of each port name, given the first time it is seen.
uint32_t endpointFor(const std::string& key)
{
    // Numbers start at 1 and entries are never removed, so a port that is unplugged and comes back
    // keeps its number. For a known key emplace changes nothing: with two names stored, asking for
    // the first again offers 3 but returns 1.
    static std::mutex mutex;
    static std::map<std::string, uint32_t> numbers;
    std::lock_guard lock(mutex);
    auto [it, inserted] = numbers.emplace(key, uint32_t(numbers.size() + 1));
    return it->second;
}

// A port as listPorts saw it. The raw name and the occurrence together let openRtMidiInput find
// the same port again in another client's listing.
struct Listing {
    std::string rawName;   // as RtMidi names the port
    int occurrence = 1;    // of its stable name in this listing
    MIDISourceDescriptor descriptor;
};

std::vector<Listing> listPorts(RtMidiIn& client)
{
    std::vector<Listing> out;
    std::map<std::string, int> seen;
    const unsigned count = client.getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        std::string raw;
        try {
            raw = client.getPortName(i);
        } catch (const RtMidiError&) {
            // A skipped port does not raise the count of its name, so later ports with that name
            // take a lower occurrence.
            continue;   // the port went away while we listed
        }
        const std::string stable = MIDIService::stableName(raw);
        const int occurrence = ++seen[stable];
        Listing entry;
        entry.rawName = raw;
        entry.occurrence = occurrence;
        // Two ports both called "Pad:Pad MIDI 1" get the keys "Pad:Pad MIDI 1" and "Pad:Pad MIDI
        // 1#2", so each has its own endpoint number and identifier.
        const std::string key = occurrence > 1 ? stable + "#" + std::to_string(occurrence) : stable;
        entry.descriptor.endpoint = endpointFor(key);
        // Without a name there is nothing to hash, so the identifier is built from the endpoint
        // number, which holds for this process.
        entry.descriptor.id = stable.empty() ? "endpoint-" + std::to_string(entry.descriptor.endpoint)
                                             : MIDIService::sourceIdentifier(stable, occurrence);
        entry.descriptor.name = stable.empty() ? localizedWith("MIDI Source %@", std::to_string(i + 1)) : stable;
        out.push_back(std::move(entry));
    }
    return out;
}

RtMidi::Api apiOf(MIDIBackend backend) { return backend == MIDIBackend::alsa ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK; }

// An RtMidiIn on the first backend that opens, or the reasons none did.
std::unique_ptr<RtMidiIn> openClient(MIDIBackend backend, std::string& reason)
{
    std::vector<MIDIBackend> order;
    if (backend == MIDIBackend::automatic) {
        order = {MIDIBackend::alsa, MIDIBackend::jack};
    } else {
        order = {backend};
    }
    std::vector<std::string> reasons;
    for (MIDIBackend candidate : order) {
        if (candidate == MIDIBackend::jack) JackMidiInput::routeJackMessages();
        try {
            auto client = std::make_unique<RtMidiIn>(apiOf(candidate), "Velorama");
            // RtMidi falls back to another system when the requested one is not compiled in, so a
            // client can be created and still be the wrong one.
            if (client->getCurrentApi() != apiOf(candidate)) {
                reasons.push_back("this build has no such MIDI system");
                continue;
            }
            // Lives for this pass of the loop only, which is why the callback must be replaced
            // before the client is returned.
            std::string error;
            client->setErrorCallback(&collectError, &error);
            client->getPortCount();   // JACK connects here and only warns when it cannot
            // Takes the pointer to the local error text away from RtMidi; a later error would
            // otherwise write to a string that no longer exists.
            client->setErrorCallback(&ignoreError, nullptr);
            if (!error.empty()) {
                reasons.push_back(error);
                continue;
            }
            return client;
        } catch (const RtMidiError& e) {
            reasons.push_back(e.getMessage());
        }
    }
    // Reached when no candidate opened. The texts are joined in the order tried: "a" and "b" give
    // "a; b". After a success the caller's reason is left as it was.
    reason.clear();
    for (const auto& r : reasons) reason += (reason.empty() ? "" : "; ") + r;
    return nullptr;
}

} // namespace

std::string localizedDescription(const MIDIServiceError& error)
{
    return localizedWith("MIDI input is unavailable: %@", error.reason);
}

// What the callbacks need: the two broadcasters and the selection. Each Connection shares
// ownership, so it stays alive while an input can still call back.
struct MIDIService::Core {
    std::shared_ptr<StreamBroadcaster<MIDIInputEnvelope>> envelopes = StreamBroadcaster<MIDIInputEnvelope>::create();
    std::shared_ptr<StreamBroadcaster<SourceList>> sourceLists = StreamBroadcaster<SourceList>::create();
    mutable std::mutex selectionMutex;
    std::optional<std::string> selectedSourceID;

    // Asked for each message on the callback's thread, so a new selection silences other sources
    // at once, before connectSources has closed their inputs.
    bool passes(const std::string& sourceID) const
    {
        std::lock_guard lock(selectionMutex);
        return !selectedSourceID || *selectedSourceID == sourceID;
    }
};

// One connected source: an input of its own (an RtMidiIn on ALSA, a JACK
// client on JACK), whose callback knows the source. The inputs come last, so
// they close before what their callbacks use goes.
struct MIDIService::Connection {
    std::shared_ptr<Core> core;
    std::string sourceID;
    std::unique_ptr<RtMidiIn> input;
    std::unique_ptr<JackMidiInput> jackInput;

    // Runs on the MIDI thread. The source filter comes first, so unwanted messages are not
    // decoded, and the arrival time is read here from our own clock.
    void deliver(const uint8_t* bytes, size_t length) const
    {
        if (!core->passes(sourceID)) return;
        if (auto event = decodeMessage(bytes, length)) {
            core->envelopes->yield(MIDIInputEnvelope{sourceID, *event, monotonicNow()});
        }
    }

    // The time argument, RtMidi's delta since the previous message, is dropped in favour of the
    // clock read in deliver. userData is the Connection given to setCallback, which must therefore
    // stay at one address while the input is open.
    static void receive(double, std::vector<unsigned char>* message, void* userData)
    {
        if (!message || message->empty()) return;
        static_cast<Connection*>(userData)->deliver(message->data(), message->size());
    }
};

namespace {

// JACK's port names are unique: the listed name is the port.
bool openJackInput(MIDIService::Connection& connection, const std::string& rawName, const std::string& name)
{
    std::string error;
    // The callback holds a plain pointer. That holds up because the Connection owns the input, and
    // the input is destroyed before the members the callback uses.
    MIDIService::Connection* receiver = &connection;
    connection.jackInput = JackMidiInput::open(
        "Velorama", "Velorama Input", rawName,
        [receiver](const uint8_t* bytes, size_t length) { receiver->deliver(bytes, length); }, error);
    if (!connection.jackInput) logger().notice("Could not connect to the MIDI source " + name + ": " + error);
    return connection.jackInput != nullptr;
}

// Opens an input of its own for one source. Returns false when the port is no longer listed or
// RtMidi throws, and the caller then discards the Connection.
bool openRtMidiInput(MIDIService::Connection& connection, RtMidi::Api api, const std::string& rawName, int occurrence,
                     const std::string& name)
{
    try {
        connection.input = std::make_unique<RtMidiIn>(api, "Velorama");
        connection.input->setErrorCallback(&ignoreError, nullptr);
        // The flags stand for SysEx, timing and active sensing in that order; true drops the kind.
        connection.input->ignoreTypes(true, false, true);
        // Indices shift with hot-plug: find the port by name in this client's own listing.
        std::optional<unsigned> index;
        int seen = 0;
        const unsigned count = connection.input->getPortCount();
        for (unsigned i = 0; i < count && !index; ++i) {
            // The occurrence is counted only on matching names, as in listPorts: for occurrence 2
            // the first match makes seen 1 and the loop goes on, the second makes it 2 and stops
            // it.
            if (MIDIService::stableName(connection.input->getPortName(i)) == MIDIService::stableName(rawName)
                && ++seen == occurrence) {
                index = i;
            }
        }
        if (!index) return false;
        // Set before the port opens, so the first message already goes to the callback and not
        // into RtMidi's queue.
        connection.input->setCallback(&MIDIService::Connection::receive, &connection);
        connection.input->openPort(*index, "Velorama Input");
        return true;
    } catch (const RtMidiError& e) {
        logger().notice("Could not connect to the MIDI source " + name + ": " + e.getMessage());
        return false;
    }
}

} // namespace

// Opens no MIDI client and starts no poller; that waits for start().
MIDIService::MIDIService(MIDIBackend backend, double pollIntervalSeconds)
    : backend_(backend), pollInterval_(pollIntervalSeconds), core_(std::make_shared<Core>()),
      lifecycle_(std::make_unique<SerialQueue>("local.velorama.midi-lifecycle"))
{
}

// The poller thread has to be joined before its std::thread member is destroyed, or the program
// would terminate.
MIDIService::~MIDIService() { stop(); }

// Decodes clock, start, continue, stop, note, control change and pitch bend. The bytes 0x90 60 100
// become noteOn on channel 0, note 60, value 51200.
std::optional<MIDIInputEvent> MIDIService::decodeMessage(const uint8_t* bytes, size_t length)
{
    if (!bytes || length == 0) return std::nullopt;
    const uint8_t status = bytes[0];
    switch (status) {
    // Real-time messages are a single byte without a channel, so they are matched on the whole
    // status before it is split.
    case 0xF8: return MIDIInputEvent::clock();
    case 0xFA: return MIDIInputEvent::start();
    case 0xFB: return MIDIInputEvent::continue_();
    case 0xFC: return MIDIInputEvent::stop();
    default: break;
    }
    // Below 0x80 is a data byte, from 0xF0 on a system message; neither carries a channel in its
    // low four bits.
    if (status < 0x80 || status >= 0xF0) return std::nullopt;
    const uint8_t type = status & 0xF0;
    const uint8_t channel = status & 0x0F;
    if (type != 0x80 && type != 0x90 && type != 0xB0 && type != 0xE0) return std::nullopt;
    // The four remaining types need two data bytes with the top bit clear. Bytes after the third
    // are ignored.
    if (length < 3 || bytes[1] >= 0x80 || bytes[2] >= 0x80) return std::nullopt;
    const uint8_t d1 = bytes[1];
    const uint8_t d2 = bytes[2];
    switch (type) {
    case 0x90:
        // By MIDI convention a note-on with velocity 0 releases the note.
        if (d2 == 0) return MIDIInputEvent::noteOff(channel, d1);
        // The 7-bit value moves to the top of a 16-bit range: 64 becomes 32768 and 127 becomes
        // 65024, so 65535 is not reached.
        return MIDIInputEvent::noteOn(channel, d1, uint16_t(d2 << 9));
    case 0x80: return MIDIInputEvent::noteOff(channel, d1);
    case 0xB0: return MIDIInputEvent::controlChange(channel, d1, uint16_t(d2 << 9));
    // Only 0xE0 gets here. The low seven bits come first, and the centre is shifted to 0: data
    // 0x00 0x40 gives 8192 - 8192 = 0, and the range is -8192 to 8191.
    default: return MIDIInputEvent::pitchBend(channel, ((int32_t(d2) << 7) | d1) - 8192);
    }
}

// Reads backwards from the end: digits, a colon, digits, a space. "Pad:Pad MIDI 1 20:0" becomes
// "Pad:Pad MIDI 1", while "system:midi_capture_1" stays whole because no colon precedes its last
// digits.
std::string MIDIService::stableName(std::string_view portName)
{
    // ALSA names a port "client:port 20:0"; the numbers change between boots.
    size_t end = portName.size();
    size_t i = end;
    // Returns where the run of digits ending at pos begins, or pos itself when there is none,
    // which the checks below take as no match.
    auto digitsBefore = [&](size_t pos) {
        size_t p = pos;
        while (p > 0 && std::isdigit(static_cast<unsigned char>(portName[p - 1]))) --p;
        return p;
    };
    const size_t portStart = digitsBefore(i);
    if (portStart < i && portStart > 0 && portName[portStart - 1] == ':') {
        const size_t clientStart = digitsBefore(portStart - 1);
        if (clientStart < portStart - 1 && clientStart > 0 && portName[clientStart - 1] == ' ') {
            end = clientStart - 1;
        }
    }
    return std::string(portName.substr(0, end));
}

std::string MIDIService::sourceIdentifier(std::string_view portName, int occurrence)
{
    std::string key = stableName(portName);
    if (occurrence > 1) key += "#" + std::to_string(occurrence);
    uint32_t hash = 2166136261u;
    // The bytes are read as unsigned; with a signed char a non-ASCII name would hash to a
    // different value.
    for (unsigned char c : key) {
        hash ^= c;
        hash *= 16777619u;
    }
    // Printed as signed, so hashes from 2147483648 up come out negative: 4294967295 gives "-1".
    return std::to_string(int32_t(hash));
}

// Uses a client of its own that closes on return. An empty list can mean that there are no sources
// or that no backend opened; the reason is dropped.
MIDIService::SourceList MIDIService::availableSources(MIDIBackend backend)
{
    std::string reason;
    auto client = openClient(backend, reason);
    if (!client) return {};
    SourceList out;
    for (auto& entry : listPorts(*client)) out.push_back(std::move(entry.descriptor));
    return out;
}

void MIDIService::start(Completion completion)
{
    lifecycle_->async([this, completion = std::move(completion)] { createClientAndPort(completion); });
}

// Blocks until the completion has run, which is why the promise may be captured by reference. Must
// not be called on the lifecycle queue, where it would wait for work queued behind itself.
std::optional<MIDIServiceError> MIDIService::startAndWait()
{
    std::promise<std::optional<MIDIServiceError>> result;
    auto future = result.get_future();
    start([&result](std::optional<MIDIServiceError> error) { result.set_value(std::move(error)); });
    return future.get();
}

void MIDIService::createClientAndPort(const Completion& completion)
{
    // A client already exists, so this reports success without reconnecting or starting a second
    // poller, whose assignment over a running thread would terminate the program.
    if (client_) {
        if (completion) completion(std::nullopt);
        return;
    }
    std::string reason;
    client_ = openClient(backend_, reason);
    // client_ stays null and running_ false, so a later start() tries again from the beginning.
    if (!client_) {
        if (completion) completion(MIDIServiceError{MIDIServiceError::Kind::creationFailed, reason});
        return;
    }
    {
        std::lock_guard lock(connectedMutex_);
        running_ = true;
    }
    // A source that fails to open does not make the start fail; the completion reports only
    // whether a client was created.
    connectSources();
    startPoller();
    if (completion) completion(std::nullopt);
}

void MIDIService::refreshConnections()
{
    lifecycle_->async([this] { connectSources(); });
}

// Compares the present ports and the selection with the open connections, closes what is left over
// and opens what is missing. Connections that are still wanted are not touched.
void MIDIService::connectSources()
{
    if (!client_) return;
    // Read once, so one pass works with one selection even if it is changed meanwhile.
    const auto selection = selectedSourceID();
    const auto listing = listPorts(*client_);
    // Raw names in listing order, in the form pollPorts builds, so that the two can be compared
    // directly.
    lastListing_.clear();
    for (const auto& entry : listing) lastListing_.push_back(entry.rawName);

    SourceList sources;
    for (const auto& entry : listing) sources.push_back(entry.descriptor);
    // The full list goes out, whatever the selection is.
    core_->sourceLists->yield(sources);

    std::set<std::string> wanted;
    for (const auto& entry : listing) {
        if (!selection || *selection == entry.descriptor.id) wanted.insert(entry.descriptor.id);
    }
    // Drop what is no longer wanted (or no longer present).
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        {
            // The identifier is withdrawn before the port closes, and the lock ends with this
            // block because closing can take time.
            std::lock_guard lock(connectedMutex_);
            connectedIDs_.erase(it->first);
        }
        it = connections_.erase(it);   // closes its port; JACK waits for the process thread
    }
    // Connect what is wanted, in listing order. Only an opened port counts as
    // connected, so a failed open is tried again at the next refresh.
    for (const auto& entry : listing) {
        const std::string& id = entry.descriptor.id;
        // Skipping an open connection avoids interrupting its messages.
        if (!wanted.count(id) || connections_.count(id)) continue;
        // On the heap because the input's callback keeps its address; moving the pointer into the
        // map leaves the object where it is.
        auto connection = std::make_unique<Connection>();
        connection->core = core_;
        connection->sourceID = id;
        const bool opened = client_->getCurrentApi() == RtMidi::UNIX_JACK
                                ? openJackInput(*connection, entry.rawName, entry.descriptor.name)
                                : openRtMidiInput(*connection, client_->getCurrentApi(), entry.rawName,
                                                  entry.occurrence, entry.descriptor.name);
        // The Connection and any half-opened input are destroyed here.
        if (!opened) continue;
        connections_.emplace(id, std::move(connection));
        std::lock_guard lock(connectedMutex_);
        connectedIDs_.insert(id);
    }
}

void MIDIService::pollPorts()
{
    // A poll queued before dispose can run after it and then finds no client.
    if (!client_) return;
    std::vector<std::string> names;
    const unsigned count = client_->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        try {
            names.push_back(client_->getPortName(i));
        } catch (const RtMidiError&) {
        }
    }
    // Order counts too, so a mere reshuffling of the ports also leads to a reconnect pass.
    if (names != lastListing_) connectSources();
}

void MIDIService::startPoller()
{
    {
        std::lock_guard lock(pollerMutex_);
        // Cleared again so that a poller started after a stop does not end at once.
        pollerStopping_ = false;
    }
    poller_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "midi-hotplug");
        std::unique_lock lock(pollerMutex_);
        // Waits one interval at a time: false means the time ran out and a poll is due, true means
        // stopPoller asked for the end.
        while (!pollerWake_.wait_for(lock, std::chrono::duration<double>(pollInterval_), [&] { return pollerStopping_; })) {
            // The poll is handed to the lifecycle queue, since client_ and lastListing_ belong to
            // it.
            lifecycle_->async([this] { pollPorts(); });
        }
    });
}

void MIDIService::stopPoller()
{
    {
        // Setting the flag under the mutex keeps the wake-up from falling between the poller's
        // check and its wait.
        std::lock_guard lock(pollerMutex_);
        pollerStopping_ = true;
    }
    pollerWake_.notify_all();
    // Not joinable when no poller was started or it was already joined, so repeated stops pass
    // through.
    if (poller_.joinable()) poller_.join();
}

void MIDIService::stop()
{
    lifecycle_->sync([this] { dispose(); });
}

void MIDIService::dispose()
{
    // The poller ends first, so no further polls are queued; the inputs close next, so no callback
    // can deliver once the streams are finished below.
    stopPoller();
    connections_.clear();
    client_.reset();
    lastListing_.clear();
    {
        std::lock_guard lock(connectedMutex_);
        connectedIDs_.clear();
        running_ = false;
    }
    core_->envelopes->finishAll();
    core_->sourceLists->finishAll();
}

SubscriberStream<MIDIInputEnvelope> MIDIService::envelopes(StreamBufferPolicy policy)
{
    return core_->envelopes->subscribe(policy);
}

SubscriberStream<MIDIService::SourceList> MIDIService::sourceLists(StreamBufferPolicy policy)
{
    return core_->sourceLists->subscribe(policy);
}

std::optional<std::string> MIDIService::selectedSourceID() const
{
    std::lock_guard lock(core_->selectionMutex);
    return core_->selectedSourceID;
}

// Changes only the filter; connections follow at the next connectSources. After switching from A
// to an unconnected B, nothing is heard until refreshConnections or a port change has opened B.
void MIDIService::setSelectedSourceID(std::optional<std::string> id)
{
    std::lock_guard lock(core_->selectionMutex);
    core_->selectedSourceID = std::move(id);
}

// Becomes true once the client exists, which can be shortly before the first sources are
// connected.
bool MIDIService::isRunning() const
{
    std::lock_guard lock(connectedMutex_);
    return running_;
}

std::set<std::string> MIDIService::connectedSourceIDs() const
{
    std::lock_guard lock(connectedMutex_);
    return connectedIDs_;
}

} // namespace velorama
