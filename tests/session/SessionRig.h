/*
 * Wires a PerformanceSession to parts the test holds, so each outcome can be read back without
 * real audio or output. The constructor writes the session's defaults, builds the live set from
 * them and hands the session a factory whose sources are also kept in `made`. A test then calls
 * start() and pumps the executor, releasing the latest source if it is still starting, which
 * startAndPerform() does in one go. Results are read from the output's lists and from the
 * session's diagnostics.
 */
#pragma once

// A performance session on a manual clock: temporary defaults, the live set in
// the collection's order, fake capture sources the test releases, and an
// output stand-in that records what the session asked of it.

#include "audio/AudioSourceManagerTestSupport.h"
#include "audio/AudioSourcePreferenceStore.h"
#include "model/catalog/WorldCollection.h"
#include "session/PerformanceSession.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace velorama::testing {

// Calls are kept in the order they arrive, so a test can check sequence as well as presence. Only
// pauseSession() and resumeSession() change `paused` here; stop() leaves it as it was.
class RecordingOutput final : public SessionOutput {
public:
    void attachSession(std::weak_ptr<PerformanceSession> s) override { session = std::move(s); }
    void prepare() override { calls.push_back("prepare"); }
    void stop() override { calls.push_back("stop"); }
    bool isSessionPaused() const override { return paused; }
    void pauseSession(double t) override
    {
        paused = true;
        // The cast drops the fraction, so a pause at 1000.75 is recorded as "pause@1000".
        calls.push_back("pause@" + std::to_string(int64_t(t)));
    }
    void resumeSession(double t) override
    {
        paused = false;
        calls.push_back("resume@" + std::to_string(int64_t(t)));
    }
    void prewarmVisualSystem(const VisualSystemID& world) override { prewarmed.push_back(world); }
    std::optional<HighFidelityJourneyState> journeyState(const VisualSystemID&) const override { return std::nullopt; }

    std::weak_ptr<PerformanceSession> session;
    std::vector<std::string> calls;
    std::vector<VisualSystemID> prewarmed;
    bool paused = false;
};

struct SessionRig {
    // `sessionDefaults` is written to the session's defaults file before it is read.
    explicit SessionRig(Json sessionDefaults = Json::object(), TraceConfiguration traces = {},
                        std::vector<VisualSystemID> order = WorldCollection::defaultOrder())
    {
        // The temporary stream closes at the end of this statement, so the whole file is on disk
        // before the store below opens it.
        std::ofstream(dir / "session.json") << sessionDefaults.dump();
        defaults = std::make_unique<DefaultsStore>(dir / "session.json");
        liveSet = std::make_unique<LiveSetController>(*defaults, order);
        AudioSourceManager::Environment environment;
        // The list is read at each call, so a test can change `inputDevices` midway. Both lambdas
        // hold `this`, which stays valid because the rig can't be copied or moved.
        environment.listInputDevices = [this] { return inputDevices; };
        environment.makeBuiltInSource = [this](const AudioSourceDescriptor& d, const std::shared_ptr<AudioPCMIngress>&) {
            auto source = std::make_shared<FakeSource>(d, true);
            // Taken when the source is made: setting `holdStops` later affects only sources made
            // after that.
            source->holdsStop = holdStops;
            made.push_back(source);
            return std::shared_ptr<AudioSource>(source);
        };
        session = std::make_unique<PerformanceSession>(PerformanceSessionServices{
            *liveSet, *defaults, audioDefaults, executor, output, std::move(environment), traces});
    }
    ~SessionRig()
    {
        // The session must go first, while the executor, output and sources it was given still
        // exist; `made` keeps the sources alive until forget() has run on each.
        session.reset();
        for (const auto& source : made) source->forget();
    }

    // The next start restores the USB interface, which the test releases.
    void rememberUSBSource()
    {
        // This goes to the audio store, not session.json. The same helper fills the initial device
        // list, so the remembered id matches a listed device.
        audioDefaults.set(AudioSourcePreferenceStore::kLastSelectedSourceKey, usbInterface().id);
    }
    std::shared_ptr<FakeSource> latestSource() const { return made.empty() ? nullptr : made.back(); }

    void startAndPerform()
    {
        session->start();
        executor.pump();
        if (auto s = latestSource(); s && s->isStarting()) s->release();
        executor.pump();
        // A failed ASSERT returns from this helper only: beginPerformance() is skipped, but the
        // calling test runs on unless it checks HasFatalFailure().
        ASSERT_TRUE(session->state().phase.is(PerformanceSessionPhase::Case::ready)) << describe(session->state().phase);
        session->beginPerformance();
    }

    // Only the worlds given stay in the rotation.
    void keepOnly(const std::vector<VisualSystemID>& worlds)
    {
        // Enabling comes first, so moving from A and B to C alone brings C in before the others
        // leave.
        for (const auto& w : worlds) liveSet->setEnabled(true, w);
        for (const auto& w : liveSet->rotation())
            if (std::find(worlds.begin(), worlds.end(), w) == worlds.end()) liveSet->setEnabled(false, w);
    }

    std::vector<std::string> records() const
    {
        std::vector<std::string> lines;
        for (const auto& r : session->diagnostics().records()) lines.push_back(r.message);
        return lines;
    }
    bool recorded(const std::string& line) const
    {
        // The whole message must match; part of a line is not found.
        const auto all = records();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    int count(const std::string& line) const
    {
        const auto all = records();
        return int(std::count(all.begin(), all.end(), line));
    }

    // Changes the session's state through its whole-state setter.
    template <class Edit> void editState(Edit edit)
    {
        // The edit works on a copy, so the session sees all its changes together in one setState()
        // call.
        PerformanceSessionState state = session->state();
        edit(state);
        session->setState(std::move(state));
    }

    // A frame stamped now.
    AudioFeaturesSnapshot frame() const
    {
        AudioFeaturesSnapshot s;
        s.timestamp = clock.now();
        return s;
    }

    // Members are built from the top down and destroyed in reverse: `dir` must precede
    // `audioDefaults`, and `clock` must precede `executor`.
    TempDir dir;
    ManualClock clock{1000.0};
    MainExecutor executor{clock};
    DefaultsStore audioDefaults{dir / "standard.json"};
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<LiveSetController> liveSet;
    RecordingOutput output;
    std::vector<AudioSourceDescriptor> inputDevices{usbInterface()};
    std::vector<std::shared_ptr<FakeSource>> made;
    bool holdStops = false;
    std::unique_ptr<PerformanceSession> session;
};

} // namespace velorama::testing
