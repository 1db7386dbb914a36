// Start-up and shutdown of the music and control side, each a chain of
// completions on the main executor.

#include "app/coordinator/DirectWorkspace.h"

#include "app/coordinator/AppCoordinator.h"
#include "services/DirectAnalytics.h"
#include "services/DirectRadioController.h"
#include "control/DirectControlBridge.h"
#include "session/DirectPerformanceController.h"
#include "session/PerformanceSession.h"

namespace velorama {

namespace {

void finish(const DirectWorkspace::Done& done)
{
    if (done) done();
}

} // namespace

void DirectWorkspace::start(Done done)
{
    if (prepared_.get()) return finish(done);
    prepared_.set(true);

    coordinator_.startPerformance(guarded([this, done] {
        if (const auto& last = preferences_.value().lastSetup) {
            // The last setup brings back the show, never the music the user
            // has chosen since.
            const auto sourceID = preferences_.value().sourceID;
            const auto station = preferences_.value().station;
            applySetup(DirectSetup(*last));
            preferences_.updateValue([&](DirectPreferenceDocument& document) { document.sourceID = sourceID; });
            radio_->selectStation(station);
        }
        controls_->start(guarded([this, done] {
            restoreMusicSource(guarded([this, done] { finishStart(done); }));
        }));
    }));
}

void DirectWorkspace::restoreMusicSource(Done done)
{
    const auto sourceID = preferences_.value().sourceID;
    auto& sources = coordinator_.session().audioSourceManager();

    if (!sourceID || *sourceID == DirectPreferenceDocument::radioSourceID) {
        if (preferences_.value().autoplay) {
            radio_->play();
            return finish(done);
        }
        // The radio waits for Play; meanwhile this run listens to what the
        // computer plays, so a fresh start still reacts to live sound. Only the
        // selection changes: the preferred source stays the radio.
        const auto* systemAudio = sources.source(AudioSourceDescriptor::systemAudio().id);
        sources.selectSource(systemAudio ? *systemAudio : AudioSourceDescriptor::systemAudio(),
                             guarded([done](std::exception_ptr) { finish(done); }));
        return;
    }

    const auto& available = sources.sources();
    const auto found = std::find_if(available.begin(), available.end(),
                                    [&](const AudioSourceDescriptor& source) { return source.id == *sourceID; });
    if (found == available.end()) return finish(done);
    radio_->selectAudioSource(*found, std::move(done));
}

void DirectWorkspace::finishStart(Done done)
{
    if (const auto& storeIssue = preferences_.issue()) setIssue(storeIssue);
    DirectAnalytics& analytics = services_.analytics ? *services_.analytics : DirectAnalytics::shared();
    analytics.send(DirectAnalytics::Event::workspaceReady());
    analytics.send(DirectAnalytics::Event::visualizationSelected(
        coordinator_.session().interface().activeVisualSystemID.get()));
    finish(done);
}

void DirectWorkspace::storeLastSession()
{
    DirectSetup setup = captureSetup(lastSessionName);
    preferences_.updateValue([&](DirectPreferenceDocument& document) { document.lastSetup = std::move(setup); });
}

void DirectWorkspace::shutdown(Done done)
{
    checkpointTask_.cancel();
    storeLastSession();
    if (performance_) performance_->cancelPreparation();

    controls_->finishParameterEdit();
    controls_->stopMIDI();
    controls_->stopOSC();
    if (auto cancelTest = std::exchange(controls_->testConnection, nullptr)) cancelTest();

    radio_->stop(guarded([this, done] {
        coordinator_.prepareForTermination(guarded([this, done] { finishShutdown(done); }));
    }));
}

void DirectWorkspace::finishShutdown(Done done)
{
    // "Last session" and every setting changed before the quit reach the disk.
    preferences_.flush();
    prepared_.set(false);
    finish(done);
}

} // namespace velorama
