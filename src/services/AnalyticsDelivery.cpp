/*
 * Collects signals as encoded JSON and uploads them in batches, using three kinds of thread. The
 * caller's thread encodes and stores each signal, a timer thread wakes at the interval and merely
 * schedules, and the serial queue runs `transmit`, which takes the whole batch and posts it with
 * the lock released. A batch that fails goes back to the front, while a cancelled one is dropped.
 * The client's mutex guards the signals, the session and both flags; a separate process-wide flag
 * decides whether a transfer may go on.
 */
#include "services/AnalyticsDelivery.h"

#include "platform/HttpsClient.h"
#include "platform/JsonWriter.h"
#include "platform/Logger.h"
#include "platform/SerialQueue.h"
#include "platform/Uuid.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

namespace velorama {

namespace {

const Logger& log()
{
    static const Logger logger("analytics");
    return logger;
}

// Shared by the whole process, so it has its own mutex. `mayContinue` gives this lock back before
// taking the client's, and the two are never held together.
std::mutex allowedMutex;
bool allowed = false;

void setDeliveryAllowed(bool on)
{
    std::lock_guard lock(allowedMutex);
    allowed = on;
}

std::string utcTimestamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    // gmtime_r fills the local `utc` instead of the static buffer gmtime shares between threads.
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace

bool AnalyticsDelivery::deliveryAllowed()
{
    std::lock_guard lock(allowedMutex);
    return allowed;
}

struct AnalyticsDelivery::Client {
    explicit Client(const Settings& s) : settings(s) {}

    const Settings settings;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> signals; // each one encoded JSON object
    std::string sessionID;
    // True from the moment the timer schedules a transmit until that transmit takes its batch, so
    // a slow upload has at most one more waiting behind it.
    bool transmitQueued = false;
    bool stopping = false;
    std::thread timer;
    // Last, so it drains (and joins) before anything its work touches goes away.
    SerialQueue queue{"local.velorama.analytics"};

    void startTimer()
    {
        timer = std::thread([this] {
            std::unique_lock lock(mutex);
            const auto interval = std::chrono::duration<double>(settings.transmitIntervalSeconds);
            // The wait returns false on a timeout, which runs the body, and true once `stopping`
            // is set, which ends the loop without sitting out the interval. The lock is free while
            // waiting and held in the body.
            while (!wake.wait_for(lock, interval, [this] { return stopping; })) {
                if (transmitQueued || signals.empty()) continue;
                transmitQueued = true;
                queue.async([this] { transmit(); });
            }
        });
    }

    void stop()
    {
        {
            // Setting the flag under the mutex keeps the timer from missing the wake between its
            // check and its wait. The lock must be released before the join, because the timer
            // needs it to return from the wait.
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (timer.joinable()) timer.join();
    }

    bool mayContinue()
    {
        if (!deliveryAllowed()) return false;
        std::lock_guard lock(mutex);
        return !stopping;
    }

    void add(const std::string& name, const std::map<std::string, std::string>& parameters)
    {
        std::lock_guard lock(mutex);
        JsonWriter w;
        w.beginObject();
        w.key("name");
        w.string(name);
        w.key("parameters");
        w.beginObject();
        for (const auto& [key, value] : parameters) {
            // A caller's own value is skipped so that the object holds this key once, with the
            // value written below.
            if (key == "distribution") continue;
            w.key(key);
            w.string(value);
        }
        w.key("distribution");
        w.string("direct");
        w.endObject();
        w.key("applicationID");
        w.string(settings.applicationID);
        w.key("sessionID");
        w.string(sessionID);
        w.key("time");
        w.string(utcTimestamp());
        w.endObject();
        // With a limit of 500, the 501st signal pushes out the first.
        signals.push_back(w.take());
        while (signals.size() > settings.signalCacheLimit) signals.pop_front();
    }

    // On the queue.
    void transmit()
    {
        std::deque<std::string> batch;
        {
            std::lock_guard lock(mutex);
            // Cleared as the batch is taken, so signals added during the upload can get a transmit
            // of their own.
            transmitQueued = false;
            batch.swap(signals);
        }
        if (batch.empty()) return;

        std::string body = "[";
        for (size_t i = 0; i < batch.size(); ++i) {
            if (i) body += ',';
            body += batch[i];
        }
        body += ']';

        HttpsRequest request;
        request.url = settings.endpoint;
        request.method = "POST";
        request.body = std::move(body);
        request.headers = {"Content-Type: application/json"};
        request.maxResponseBytes = 64 * 1024;
        request.caFile = settings.caFile;
        request.shouldContinue = [this] { return mayContinue(); };
        const HttpsResult result = performHttps(request);

        if (result.outcome == HttpsResult::Outcome::completed && result.status >= 200 && result.status < 300) return;
        if (result.outcome == HttpsResult::Outcome::cancelled) return; // switched off: the signals go with it
        log().info("Usage signals not delivered (" +
                   (result.outcome == HttpsResult::Outcome::completed ? "status " + std::to_string(result.status)
                                                                      : result.error) +
                   "); kept for the next attempt");
        std::lock_guard lock(mutex);
        // Going backwards keeps the order: with A and B returned while C waits, B goes in front,
        // then A, giving A, B, C. Trimming then drops A first.
        for (auto it = batch.rbegin(); it != batch.rend(); ++it) signals.push_front(std::move(*it));
        while (signals.size() > settings.signalCacheLimit) signals.pop_front();
    }
};

AnalyticsDelivery::AnalyticsDelivery(Settings settings) : settings_(std::move(settings)) {}

AnalyticsDelivery::~AnalyticsDelivery()
{
    // The flag is process-wide, so an instance that is already off leaves it alone.
    if (isEnabled_) setDeliveryAllowed(false);
    if (client_) client_->stop(); // ends an upload in flight; the queue then drains
}

void AnalyticsDelivery::setEnabled(bool on)
{
    if (on == isEnabled_) return;
    isEnabled_ = on;
    setDeliveryAllowed(on);
    if (client_) {
        std::lock_guard lock(client_->mutex);
        if (on)
            client_->sessionID = Uuid::random().toString();
        else
            client_->signals.clear();
        return;
    }
    if (!on) return;
    client_ = std::make_unique<Client>(settings_);
    // No lock is needed here, as the timer thread does not exist yet.
    client_->sessionID = Uuid::random().toString();
    client_->startTimer();
}

void AnalyticsDelivery::send(const std::string& signal, const std::map<std::string, std::string>& parameters)
{
    if (!isEnabled_ || !client_) return;
    client_->add(signal, parameters);
}

} // namespace velorama
