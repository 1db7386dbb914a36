#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace velorama {

struct PulseSourceInfo {
    uint32_t index = 0;
    std::string name;          // stable across restarts: what we store and select by
    std::string description;   // the name the desktop shows
    uint32_t sampleRate = 0;
    int channelCount = 0;
    bool isMonitor = false;    // the monitor of a sink (what that sink plays)
    std::string formFactor;    // "internal", "microphone", "webcam", … or empty
    std::string bus;           // "pci", "usb", "bluetooth", … or empty
};

struct PulseSinkInfo {
    uint32_t index = 0;
    std::string name;
    std::string description;
    std::string monitorSourceName;
    uint32_t sampleRate = 0;
    int channelCount = 0;
};

struct PulseServerInfo {
    std::string serverName;
    std::string serverVersion;
    std::string defaultSinkName;
    std::string defaultSourceName;
};

// One connection to the sound server (PulseAudio, or PipeWire's PulseAudio
// service) with its own threaded main loop. The constructor connects or throws
// PulseError; every query waits at most `timeoutSeconds` and throws PulseError
// (PA_ERR_TIMEOUT, or the server's error) rather than hang. Queries are called
// from any thread except the loop's own. Streams made on a client must be
// destroyed before it.
class PulseClient {
public:
    static constexpr double defaultTimeoutSeconds = 5.0;
    // A timeout that is not finite, not positive or above this is replaced by
    // the default: every wait turns it into a microsecond deadline.
    static constexpr double kMaximumTimeoutSeconds = 3600.0;

    // `server` empty means the usual lookup: $PULSE_SERVER, client.conf, then the session's server.
    explicit PulseClient(const std::string& applicationName = "Velorama", const std::string& server = {},
                         double timeoutSeconds = defaultTimeoutSeconds);
    ~PulseClient();
    PulseClient(const PulseClient&) = delete;
    PulseClient& operator=(const PulseClient&) = delete;

    double timeoutSeconds() const { return timeout_; }

    // False once the server has gone away (or closed the connection).
    bool isConnected() const;
    // The server's last error number for this connection.
    int lastError() const;

    // Called once, on the loop thread, when the connection breaks without being asked
    // to; the argument is the error. Must not call back into this client.
    void setDisconnectHandler(std::function<void(int error)> handler);

    // Called on the loop thread whenever the server's settings change (the default
    // output or input among them). Must not wait on this client; nullptr removes it.
    void setServerChangeHandler(std::function<void()> handler);

    PulseServerInfo serverInfo();
    std::vector<PulseSourceInfo> sources();
    std::vector<PulseSinkInfo> sinks();
    // Nothing when the server knows no device of that name.
    std::optional<PulseSourceInfo> source(const std::string& name);
    std::optional<PulseSinkInfo> sink(const std::string& name);

    // For the stream classes of this layer.
    pa_threaded_mainloop* mainloop() const { return mainloop_; }
    pa_context* context() const { return context_; }

    // Holds the loop's lock; server objects are touched only under it.
    class Lock {
    public:
        explicit Lock(const PulseClient& client);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* mainloop_;
    };

    // With the lock held: waits until `done` is true, the connection breaks or the
    // deadline (monotonic seconds) passes. Returns done().
    bool waitLocked(const std::function<bool()>& done, double deadline) const;
    // With the lock held: throws PulseError when the connection is gone.
    void throwIfDisconnectedLocked() const;
    // With the lock held: a new float32 music stream of the given format, not yet
    // connected. Throws PulseError for a format the server cannot take or a lost connection.
    pa_stream* newFloatStreamLocked(const std::string& name, uint32_t sampleRate, int channelCount);
    // With the lock held: waits until a connected stream is ready; throws PulseError
    // with the server's reason when it fails or the timeout passes.
    void waitForStreamReadyLocked(pa_stream* stream) const;
    // With the lock held: disconnects a stream and waits until the server confirms,
    // so "stopped" means the stream is gone from the server.
    void disconnectStreamLocked(pa_stream* stream) const;

private:
    template <typename Result, typename Start>
    Result query(Start start);

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    double timeout_;
    bool disconnectReported_ = false;
    std::function<void(int)> disconnectHandler_;
    std::function<void()> serverChangeHandler_;
    bool subscribed_ = false;
};

} // namespace velorama
