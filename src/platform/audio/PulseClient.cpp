/*
 * Holds one connection to the sound server and turns libpulse's asynchronous answers into blocking
 * calls with a deadline. A request is started with the loop lock held, then the caller sleeps in
 * waitLocked while callbacks on the loop thread store the results and signal it. That lock guards
 * the context, the handlers and the results being collected, and methods whose names end in Locked
 * expect the caller to hold it. Blocking calls must come from a thread other than the loop's,
 * because that thread has to run the callbacks they wait for.
 */
#include "platform/audio/PulseClient.h"

#include "platform/Clock.h"
#include "platform/ThreadPriority.h"
#include "platform/audio/PulseError.h"

#include <pulse/pulseaudio.h>

#include <cmath>

namespace velorama {

namespace {

// The 0 means the signalling thread does not pause until a waiter has taken the signal, so
// callbacks return to the loop at once.
void signalLoop(pa_threaded_mainloop* mainloop) { pa_threaded_mainloop_signal(mainloop, 0); }

// libpulse leaves optional strings null, and building a std::string from null is undefined, so
// null becomes empty.
std::string text(const char* s) { return s ? std::string(s) : std::string(); }

std::string property(pa_proplist* list, const char* key)
{
    const char* value = list ? pa_proplist_gets(list, key) : nullptr;
    return text(value);
}

PulseSourceInfo sourceFrom(const pa_source_info& i)
{
    PulseSourceInfo info;
    info.index = i.index;
    info.name = text(i.name);
    info.description = text(i.description);
    info.sampleRate = i.sample_spec.rate;
    info.channelCount = i.sample_spec.channels;
    // A monitor source carries the index of the sink it listens to; other sources carry
    // PA_INVALID_INDEX.
    info.isMonitor = i.monitor_of_sink != PA_INVALID_INDEX;
    info.formFactor = property(i.proplist, PA_PROP_DEVICE_FORM_FACTOR);
    info.bus = property(i.proplist, PA_PROP_DEVICE_BUS);
    return info;
}

PulseSinkInfo sinkFrom(const pa_sink_info& i)
{
    PulseSinkInfo info;
    info.index = i.index;
    info.name = text(i.name);
    info.description = text(i.description);
    info.monitorSourceName = text(i.monitor_source_name);
    info.sampleRate = i.sample_spec.rate;
    info.channelCount = i.sample_spec.channels;
    return info;
}

// What one introspection request collects on the loop thread.
template <typename T>
struct Collected {
    pa_threaded_mainloop* mainloop;
    std::vector<T> items;
    // Set by the callback and read by the waiter, both under the loop lock.
    bool finished = false;
    int error = 0;
};

template <typename T, typename Info, T (*convert)(const Info&)>
void collect(pa_context* context, const Info* info, int eol, void* userdata)
{
    // The callback runs once per entry with `eol` 0 and then once more with a positive value, so
    // two sources mean three calls. Each entry is converted here because `info` is valid only
    // during the call. A negative `eol` ends the request as failed, and the error is saved at
    // once, before another operation can replace the context's last error.
    auto* c = static_cast<Collected<T>*>(userdata);
    if (eol < 0) {
        c->error = pa_context_errno(context);
        c->finished = true;
    } else if (eol > 0) {
        c->finished = true;
    } else if (info) {
        c->items.push_back(convert(*info));
    }
    signalLoop(c->mainloop);
}

PulseServerInfo serverFrom(const pa_server_info& i)
{
    return {text(i.server_name), text(i.server_version), text(i.default_sink_name), text(i.default_source_name)};
}

void collectServer(pa_context*, const pa_server_info* info, void* userdata)
{
    // Server information comes in a single call with no end marker. Null means failure; the list
    // then stays empty, which serverInfo reports as PA_ERR_NODATA.
    auto* c = static_cast<Collected<PulseServerInfo>*>(userdata);
    if (info) {
        c->items.push_back(serverFrom(*info));
    }
    c->finished = true;
    signalLoop(c->mainloop);
}

} // namespace

// Connects and returns only when the context is ready, otherwise throws PulseError. A timeout that
// is NaN, infinite, zero, negative or above the maximum is replaced by the default, not clamped.
// The destructor does not run when a constructor throws, so each failing path here releases what
// has been created so far.
PulseClient::PulseClient(const std::string& applicationName, const std::string& server, double timeoutSeconds)
    : timeout_(std::isfinite(timeoutSeconds) && timeoutSeconds > 0 && timeoutSeconds <= kMaximumTimeoutSeconds
                   ? timeoutSeconds
                   : defaultTimeoutSeconds)
{
    mainloop_ = pa_threaded_mainloop_new();
    if (!mainloop_) {
        throw PulseError(PA_ERR_INTERNAL, "Could not create the sound server loop");
    }
    pa_threaded_mainloop_set_name(mainloop_, "velorama-pulse");

    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, applicationName.c_str());
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "local.tolvik.velorama");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_), applicationName.c_str(), props);
    // The context has its own copy of the properties, so the list can be freed whether or not the
    // context was created.
    pa_proplist_free(props);
    if (!context_) {
        pa_threaded_mainloop_free(mainloop_);
        throw PulseError(PA_ERR_INTERNAL, "Could not create the sound server connection");
    }
    // Installed before the loop starts, so no state change is missed and no lock is needed yet.
    // Each change signals the loop, which is what wakes waits for the connection or for an answer
    // when the state moves.
    pa_context_set_state_callback(
        context_,
        [](pa_context* context, void* userdata) {
            auto* self = static_cast<PulseClient*>(userdata);
            pa_context_state_t state = pa_context_get_state(context);
            // The flag is set before the handler runs and never cleared, so this callback reports
            // a loss at most once. The handler runs on the loop thread with the loop lock held, so
            // it must not call methods that take the lock or wait.
            if (!PA_CONTEXT_IS_GOOD(state) && !self->disconnectReported_) {
                self->disconnectReported_ = true;
                if (self->disconnectHandler_) {
                    self->disconnectHandler_(pa_context_errno(context));
                }
            }
            signalLoop(self->mainloop_);
        },
        this);

    if (pa_threaded_mainloop_start(mainloop_) < 0) {
        pa_context_unref(context_);
        pa_threaded_mainloop_free(mainloop_);
        throw PulseError(PA_ERR_INTERNAL, "Could not start the sound server loop");
    }
    // Captured audio arrives on this loop's thread: on a busy desktop it must run as soon as a
    // fragment is ready, so it takes what scheduling the system allows (nothing is required).
    // Held across the call: it adds an event to the running loop, which may fire and free it
    // before the call has finished setting it up.
    int error = 0;
    {
        Lock lock(*this);
        // raiseCurrentThreadPriority acts on the thread that calls it, so it has to be run by the
        // loop thread rather than directly from here.
        pa_threaded_mainloop_once_unlocked(
            mainloop_, [](pa_threaded_mainloop*, void*) { raiseCurrentThreadPriority(); }, nullptr);
        // A null server name lets libpulse choose its default server.
        if (pa_context_connect(context_, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOFLAGS, nullptr) < 0) {
            error = pa_context_errno(context_);
        } else {
            bool ready = waitLocked([&] { return pa_context_get_state(context_) == PA_CONTEXT_READY; },
                                    monotonicNow() + timeout_);
            if (!ready) {
                // A state that is still good means the server was merely too slow, hence a
                // timeout; otherwise the context has failed and holds the reason.
                error = PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) ? PA_ERR_TIMEOUT : pa_context_errno(context_);
            }
        }
        if (error != 0) {
            // Disconnecting changes the state, so the callback is removed first to keep it from
            // reaching an object whose construction is about to fail.
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
        }
    }
    if (error != 0) {
        // Stopping waits for the loop thread to end, and that thread needs the lock to finish, so
        // this comes after the block that held it.
        pa_threaded_mainloop_stop(mainloop_);
        pa_context_unref(context_);
        pa_threaded_mainloop_free(mainloop_);
        throw PulseError(error == 0 ? PA_ERR_CONNECTIONREFUSED : error);
    }
}

// Callbacks are removed under the lock before disconnecting, so a deliberate close is not reported
// as a lost connection and no handler runs during teardown. The lock is released before the loop
// is stopped, because stopping waits for a thread that needs it.
PulseClient::~PulseClient()
{
    {
        Lock lock(*this);
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

// Keeps the loop thread from running callbacks while it is held, and releases on every exit from
// the scope, including a thrown PulseError. The lock is recursive for the thread that has it, but
// must not be taken on the loop thread.
PulseClient::Lock::Lock(const PulseClient& client) : mainloop_(client.mainloop_) { pa_threaded_mainloop_lock(mainloop_); }

PulseClient::Lock::~Lock() { pa_threaded_mainloop_unlock(mainloop_); }

// The answer holds only for the moment of the call; the connection may drop as soon as the lock is
// released.
bool PulseClient::isConnected() const
{
    Lock lock(*this);
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

int PulseClient::lastError() const
{
    Lock lock(*this);
    return pa_context_errno(context_);
}

void PulseClient::setDisconnectHandler(std::function<void(int error)> handler)
{
    Lock lock(*this);
    disconnectHandler_ = std::move(handler);
    // The state callback will not report a loss twice, so a handler installed after one is told
    // here, on the caller's thread and with the lock held.
    if (disconnectReported_ && disconnectHandler_) {
        disconnectHandler_(pa_context_errno(context_));
    }
}

void PulseClient::setServerChangeHandler(std::function<void()> handler)
{
    Lock lock(*this);
    serverChangeHandler_ = std::move(handler);
    // One subscription serves the life of the client: later calls only swap the handler, and an
    // empty handler silences events without unsubscribing.
    if (subscribed_ || !serverChangeHandler_) {
        return;
    }
    pa_context_set_subscribe_callback(
        context_,
        [](pa_context*, pa_subscription_event_type_t type, uint32_t, void* userdata) {
            auto* self = static_cast<PulseClient*>(userdata);
            // The type also carries bits for new, changed or removed; the mask leaves just the
            // facility to compare.
            if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER &&
                self->serverChangeHandler_) {
                self->serverChangeHandler_();
            }
        },
        this);
    // The answer is not awaited: events flow once the server has it.
    if (pa_operation* operation = pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr)) {
        // This gives up our reference without cancelling the request. If no operation was created,
        // `subscribed_` stays false and the next call with a handler tries again.
        pa_operation_unref(operation);
        subscribed_ = true;
    }
}

// Waits until `done` holds, the deadline passes or the connection is lost, and returns true only
// for the first. The caller must hold the lock; the wait releases it while sleeping and takes it
// back before returning, so `done` is evaluated under it.
bool PulseClient::waitLocked(const std::function<bool()>& done, double deadline) const
{
    // A timer on the loop wakes us at the deadline, so a silent server cannot hold the caller.
    double remaining = deadline - monotonicNow();
    if (done()) {
        return true;
    }
    // Written as a negation so that a NaN remainder also ends the wait.
    if (!(remaining > 0)) {
        return false;
    }
    // Rounded up to whole microseconds so the timer is not set short: 0.0000015 s becomes 2, and
    // 0.25 s becomes 250000.
    pa_time_event* timer = pa_context_rttime_new(
        context_, pa_rtclock_now() + static_cast<pa_usec_t>(std::ceil(remaining * 1e6)),
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
            signalLoop(static_cast<pa_threaded_mainloop*>(userdata));
        },
        mainloop_);
    bool result = false;
    // One signal serves all waiters on this loop, so waking proves nothing and the conditions are
    // tested again. `done` goes first, so an answer that arrives right at the deadline still
    // counts.
    while (true) {
        if (done()) {
            result = true;
            break;
        }
        pa_context_state_t state = pa_context_get_state(context_);
        // The constructor waits while the context is still connecting, so that state must not be
        // taken for a lost connection.
        bool connecting = state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state);
        if ((state != PA_CONTEXT_READY && !connecting) || monotonicNow() >= deadline) {
            break;
        }
        pa_threaded_mainloop_wait(mainloop_);
    }
    if (timer) {
        // Freed while the lock is held, since the event belongs to the running loop.
        pa_threaded_mainloop_get_api(mainloop_)->time_free(timer);
    }
    return result;
}

void PulseClient::throwIfDisconnectedLocked() const
{
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
        // The context may hold no error after an orderly end; a substitute keeps the exception
        // from carrying the success code.
        int error = pa_context_errno(context_);
        throw PulseError(error == 0 ? PA_ERR_CONNECTIONTERMINATED : error);
    }
}

// Returns a stream that is not yet connected and whose reference belongs to the caller. The lock
// must be held.
pa_stream* PulseClient::newFloatStreamLocked(const std::string& name, uint32_t sampleRate, int channelCount)
{
    pa_sample_spec sampleSpec{};
    sampleSpec.format = PA_SAMPLE_FLOAT32NE;
    sampleSpec.rate = sampleRate;
    sampleSpec.channels = static_cast<uint8_t>(channelCount);
    // The range is tested on the int because the cast to eight bits can hide a bad count: 257
    // would become 1 and pass as a valid specification.
    if (channelCount <= 0 || channelCount > static_cast<int>(PA_CHANNELS_MAX) || !pa_sample_spec_valid(&sampleSpec)) {
        throw PulseError(PA_ERR_INVALID);
    }
    throwIfDisconnectedLocked();
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
    pa_stream* stream = pa_stream_new_with_proplist(context_, name.c_str(), &sampleSpec, nullptr, props);
    pa_proplist_free(props);
    if (!stream) {
        throw PulseError(pa_context_errno(context_));
    }
    return stream;
}

// Returns once the stream is ready and throws otherwise. The predicate also accepts a failed
// stream, so failure ends the wait early instead of using up the timeout.
void PulseClient::waitForStreamReadyLocked(pa_stream* stream) const
{
    bool ready = waitLocked(
        [&] {
            pa_stream_state_t state = pa_stream_get_state(stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        monotonicNow() + timeoutSeconds());
    if (pa_stream_get_state(stream) == PA_STREAM_READY) {
        return;
    }
    // A lost connection also makes the wait return false, so it is ruled out before the timeout is
    // blamed.
    throwIfDisconnectedLocked();
    if (!ready) {
        throw PulseError(PA_ERR_TIMEOUT);
    }
    int error = pa_context_errno(context_);
    throw PulseError(error == 0 ? PA_ERR_UNKNOWN : error);
}

// Waits for the stream to leave its good states, but returns after the timeout even if it has not.
// A stream that is unconnected or already ended is left alone, and the reference is not released
// here.
void PulseClient::disconnectStreamLocked(pa_stream* stream) const
{
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        pa_stream_disconnect(stream);
        waitLocked([&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)); },
                   monotonicNow() + timeoutSeconds());
    }
}

// Runs one request to its end: `start` launches the operation with a pointer to `collected`, which
// lives on this stack frame. The frame may therefore be left only when the callback has finished
// or the operation has been cancelled.
template <typename Result, typename Start>
Result PulseClient::query(Start start)
{
    Collected<typename Result::value_type> collected{mainloop_};
    Lock lock(*this);
    throwIfDisconnectedLocked();
    pa_operation* operation = start(&collected);
    if (!operation) {
        throw PulseError(pa_context_errno(context_));
    }
    bool finished = waitLocked([&] { return collected.finished; }, monotonicNow() + timeout_);
    if (!finished) {
        // Cancelled under the lock, so the callback never sees `collected` again.
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
        // Separates a connection that broke during the wait from a server that did not answer in
        // time.
        throwIfDisconnectedLocked();
        throw PulseError(PA_ERR_TIMEOUT);
    }
    pa_operation_unref(operation);
    if (collected.error != 0) {
        throw PulseError(collected.error);
    }
    return std::move(collected.items);
}

PulseServerInfo PulseClient::serverInfo()
{
    auto items = query<std::vector<PulseServerInfo>>([&](auto* c) {
        return pa_context_get_server_info(context_, collectServer, c);
    });
    if (items.empty()) {
        throw PulseError(PA_ERR_NODATA);
    }
    return items.front();
}

std::vector<PulseSourceInfo> PulseClient::sources()
{
    return query<std::vector<PulseSourceInfo>>([&](auto* c) {
        return pa_context_get_source_info_list(context_, collect<PulseSourceInfo, pa_source_info, sourceFrom>, c);
    });
}

std::vector<PulseSinkInfo> PulseClient::sinks()
{
    return query<std::vector<PulseSinkInfo>>([&](auto* c) {
        return pa_context_get_sink_info_list(context_, collect<PulseSinkInfo, pa_sink_info, sinkFrom>, c);
    });
}

namespace {
// A by-name lookup: the server answers "no such entity" for an unknown name.
template <typename Info, typename Query>
std::optional<Info> firstOrNone(Query query)
{
    try {
        auto items = query();
        if (items.empty()) {
            return std::nullopt;
        }
        return items.front();
    } catch (const PulseError& e) {
        // Only an unknown name becomes an empty result. Timeouts and lost connections are passed
        // on, so callers can tell a missing device from a question that got no answer.
        if (e.code() == PA_ERR_NOENTITY) {
            return std::nullopt;
        }
        throw;
    }
}
} // namespace

std::optional<PulseSourceInfo> PulseClient::source(const std::string& name)
{
    return firstOrNone<PulseSourceInfo>([&] {
        return query<std::vector<PulseSourceInfo>>([&](auto* c) {
            return pa_context_get_source_info_by_name(context_, name.c_str(),
                                                      collect<PulseSourceInfo, pa_source_info, sourceFrom>, c);
        });
    });
}

std::optional<PulseSinkInfo> PulseClient::sink(const std::string& name)
{
    return firstOrNone<PulseSinkInfo>([&] {
        return query<std::vector<PulseSinkInfo>>([&](auto* c) {
            return pa_context_get_sink_info_by_name(context_, name.c_str(),
                                                    collect<PulseSinkInfo, pa_sink_info, sinkFrom>, c);
        });
    });
}

} // namespace velorama
