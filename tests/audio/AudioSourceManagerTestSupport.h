#pragma once

// Fake capture sources whose start the test releases, and a manager built over
// them with a temporary defaults file and a manual clock.

#include "audio/AudioSourceManager.h"
#include "platform/TaskCancelledError.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velorama::testing {

// Behaves like the capture sources: start is a no-op unless stopped, stop of a
// source whose start is under way ends that start as cancelled (unless told to
// leave it for the test to release late), and a second stop is harmless.
class FakeSource final : public AudioSource {
public:
    explicit FakeSource(AudioSourceDescriptor descriptor, bool stopCancelsStart)
        : descriptor_(std::move(descriptor)), stopCancelsStart_(stopCancelsStart) {}

    const AudioSourceDescriptor& descriptor() const override { return descriptor_; }
    AudioSourceState state() const override { return state_; }
    void start(StartCompletion completion) override
    {
        ++startCount;
        if (!state_.is(AudioSourceState::Case::stopped)) return completion(nullptr);
        state_ = AudioSourceState::preparing();
        pending_ = std::move(completion);
    }
    void stop(StopCompletion completion) override
    {
        ++stopCount;
        if (pending_ && stopCancelsStart_) {
            state_ = AudioSourceState::stopped();
            std::exchange(pending_, nullptr)(std::make_exception_ptr(TaskCancelledError()));
        }
        state_ = AudioSourceState::stopped();
        if (holdsStop) {
            heldStop_ = std::move(completion);
            return;
        }
        completion();
    }
    // Completes a stop held back by `holdsStop`, as a device that takes its time to let go.
    void releaseStop()
    {
        ASSERT_TRUE(heldStop_) << descriptor_.id << " has no stop to release";
        std::exchange(heldStop_, nullptr)();
    }

    // Drops a start or stop the test left pending: its completion holds this source.
    void forget()
    {
        pending_ = nullptr;
        heldStop_ = nullptr;
    }

    bool isStarting() const { return pending_ != nullptr; }
    void release(AudioRuntimeFormat format = {44100.0, 2, true})
    {
        ASSERT_TRUE(pending_) << descriptor_.id << " has no start to release";
        if (state_.is(AudioSourceState::Case::preparing)) state_ = AudioSourceState::running(format);
        std::exchange(pending_, nullptr)(nullptr);
    }
    void fail(const AudioSourceFailure& failure)
    {
        ASSERT_TRUE(pending_) << descriptor_.id << " has no start to fail";
        state_ = AudioSourceState::failed(failure);
        std::exchange(pending_, nullptr)(std::make_exception_ptr(AudioSourceError(failure)));
    }

    int startCount = 0;
    int stopCount = 0;
    bool holdsStop = false;

private:
    AudioSourceDescriptor descriptor_;
    bool stopCancelsStart_;
    AudioSourceState state_;
    AudioSource::StartCompletion pending_;
    AudioSource::StopCompletion heldStop_;
};

inline AudioSourceDescriptor usbInterface()
{
    return {"pulse-source:usb", "USB Interface", AudioSourceKind::coreAudioDevice, 2, std::nullopt, "usb"};
}

inline AudioSourceDescriptor radioDescriptor()
{
    return {"direct-radio", "Radio", AudioSourceKind::radio, 2, std::nullopt, std::nullopt};
}

// How an asynchronous call of the manager ended.
enum class Outcome { pending, succeeded, cancelled, failed };

inline const char* name(Outcome o)
{
    switch (o) {
    case Outcome::pending: return "pending";
    case Outcome::succeeded: return "succeeded";
    case Outcome::cancelled: return "cancelled";
    case Outcome::failed: return "failed";
    }
    return "?";
}

struct CallRecord {
    Outcome outcome = Outcome::pending;
    std::string message;
};

class ManagerHarness {
public:
    explicit ManagerHarness(const Clock& clock) : executor(clock) {}
    ~ManagerHarness()
    {
        manager.reset();
        for (const auto& source : made) source->forget();
    }

    AudioSourceManager& make()
    {
        AudioSourceManager::Environment environment;
        environment.listInputDevices = [this] { return inputDevices; };
        environment.makeBuiltInSource = [this](const AudioSourceDescriptor& d, const std::shared_ptr<AudioPCMIngress>&) {
            auto source = std::make_shared<FakeSource>(d, stopCancelsStart);
            made.push_back(source);
            return std::shared_ptr<AudioSource>(source);
        };
        environment.referenceRecording = referenceRecording;
        manager = std::make_unique<AudioSourceManager>(defaults, executor, environment);
        return *manager;
    }

    // The latest source made for an id.
    std::shared_ptr<FakeSource> latest(const std::string& id) const
    {
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            if ((*it)->descriptor().id == id) return *it;
        }
        return nullptr;
    }
    int madeCount(const std::string& id) const
    {
        int n = 0;
        for (const auto& s : made) n += s->descriptor().id == id;
        return n;
    }

    std::shared_ptr<CallRecord> select(const AudioSourceDescriptor& descriptor)
    {
        auto record = std::make_shared<CallRecord>();
        manager->selectSource(descriptor, [record](std::exception_ptr e) { complete(*record, e); });
        executor.pump();
        return record;
    }
    std::shared_ptr<CallRecord> track(const std::function<void(AudioSourceManager::Done)>& call)
    {
        auto record = std::make_shared<CallRecord>();
        call([record] { record->outcome = Outcome::succeeded; });
        executor.pump();
        return record;
    }

    static void complete(CallRecord& record, std::exception_ptr e)
    {
        if (!e) {
            record.outcome = Outcome::succeeded;
            return;
        }
        try {
            std::rethrow_exception(e);
        } catch (const TaskCancelledError&) {
            record.outcome = Outcome::cancelled;
        } catch (const std::exception& error) {
            record.outcome = Outcome::failed;
            record.message = error.what();
        }
    }

    std::optional<std::string> storedLastSource() const
    {
        return defaults.stringValue(AudioSourcePreferenceStore::kLastSelectedSourceKey);
    }
    // What a fresh read of the file on disk holds, once the pending save is done.
    Json fileContents()
    {
        EXPECT_TRUE(defaults.flush());
        return Json::parse(readFile(dir / "defaults.json"));
    }

    TempDir dir;
    DefaultsStore defaults{dir / "defaults.json"};
    MainExecutor executor;
    bool stopCancelsStart = true;
    std::vector<AudioSourceDescriptor> inputDevices{usbInterface()};   // what the server lists
    std::optional<std::filesystem::path> referenceRecording;
    std::vector<std::shared_ptr<FakeSource>> made;
    std::unique_ptr<AudioSourceManager> manager;
};

} // namespace velorama::testing
