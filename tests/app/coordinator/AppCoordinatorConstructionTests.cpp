/*
 * Checks what the coordinator takes over when it is built and how it starts up. Stored defaults go
 * in through the rig's constructor and come out as the clock preference, the display preference or
 * a notice. Further tests follow the library's state into the session and the error line, edits
 * and output changes into the coordinator's observables, and file addresses into the import. Work
 * that the coordinator queues runs when a test settles the rig, so a check made before settling
 * sees just the immediate effect.
 */
#include "CoordinatorRig.h"

#include "audio/AudioSourcePreferenceStore.h"
#include "model/catalog/VisualSystemCatalog.h"

#include <gtest/gtest.h>

using namespace velorama;
using namespace velorama::testing;

TEST(AppCoordinatorConstruction, SyncPreferenceIsTakenOnlyFromAnExactRawValue)
{
    const struct {
        Json stored;
        SyncPreference expected;
    } cases[] = {
        {"midiClock", SyncPreference::midiClock},
        {"MidiClock", SyncPreference::automatic},
        {"", SyncPreference::automatic},
        {"osc", SyncPreference::osc},
    };
    for (const auto& c : cases) {
        CoordinatorRig rig(CoordinatorRig::Library::present, {{"syncPreference", c.stored}});
        // The match is case-sensitive and has a fallback: midiClock is accepted, while MidiClock
        // and the empty text give automatic.
        EXPECT_EQ(rig.rig.session->clockController().preference(), c.expected) << c.stored.dump();
    }
}

TEST(AppCoordinatorConstruction, OutputDisplayPreferenceIsDecodedFromItsStoredText)
{
    using Kind = OutputDisplayPreference::Kind;
    const struct {
        Json stored;
        OutputDisplayPreference expected;
    } cases[] = {
        {"builtIn", {Kind::builtIn, {}}},
        {"BuiltIn", {}},
        {"display:37D8832A-2D66-02CA-B9F7-8F30A301B230", OutputDisplayPreference::display("37D8832A-2D66-02CA-B9F7-8F30A301B230")},
        {"display:", OutputDisplayPreference::display("")},
        {"automatic", {}},
        {42, {}},
    };
    for (const auto& c : cases) {
        CoordinatorRig rig(CoordinatorRig::Library::present, {{"outputDisplayPreference", c.stored}});
        EXPECT_EQ(rig.coordinator->audienceDisplay()->outputDisplayPreference.get(), c.expected) << c.stored.dump();
        // The round trip starts from the expected value and not from the stored one, since
        // unreadable input such as 42 becomes automatic and cannot come back as 42.
        EXPECT_EQ(OutputDisplayPreference::fromStoredValue(c.expected.storedValue()), c.expected);
    }
    CoordinatorRig absent;
    EXPECT_EQ(absent.coordinator->audienceDisplay()->outputDisplayPreference.get(), OutputDisplayPreference{});
}

TEST(AppCoordinatorConstruction, LibraryDecidesTheSessionMediaRootAndTheErrorLine)
{
    CoordinatorRig open;
    EXPECT_EQ(open.rig.session->managedMediaRootURL(), std::filesystem::path("/library/Media"));
    EXPECT_EQ(open.coordinator->libraryError.get(), std::nullopt);

    CoordinatorRig failed(CoordinatorRig::Library::unopenable);
    EXPECT_EQ(failed.coordinator->visualRepository(), nullptr);
    EXPECT_EQ(failed.rig.session->managedMediaRootURL(), std::nullopt);
    EXPECT_EQ(failed.coordinator->libraryError.get(), "The visual library could not be opened: The disk is full.");
    // A load keeps the message already showing.
    failed.load();
    // The load must not replace the specific cause with the general message that the absent
    // library gets below.
    EXPECT_EQ(failed.coordinator->libraryError.get(), "The visual library could not be opened: The disk is full.");

    CoordinatorRig none(CoordinatorRig::Library::absent);
    none.load();
    EXPECT_EQ(none.coordinator->libraryError.get(), "The visual library is unavailable.");
    EXPECT_TRUE(none.coordinator->libraryDocuments.get().empty());
}

TEST(AppCoordinatorConstruction, CallbacksFollowTheCompositionAndTheAudienceWindow)
{
    CoordinatorRig rig;
    auto& c = *rig.coordinator;
    auto& composition = rig.rig.session->compositionController();

    int notified = 0;
    auto watch = c.selectedVisualID.observe([&](const auto&) { ++notified; });
    // This edit brings selectedVisualID to the id of the composition's document, which is one
    // notification. The next edit leaves the id equal, so the count stays at 1.
    composition.updateLayerAtIndex("Transform Layer", 0, [](VisualLayer& l) { l.transform.opacity = 0.5; });
    EXPECT_EQ(c.selectedVisualID.get(), composition.document().id);
    EXPECT_EQ(notified, 1);
    composition.updateLayerAtIndex("Transform Layer", 0, [](VisualLayer& l) { l.transform.opacity = 0.25; });
    EXPECT_EQ(notified, 1) << "an edit that keeps the document's id does not notify";

    Screen projector = fakeScreen("Projector", 1920, 1080);
    projector.displayNumber = 7;
    c.audienceDisplay()->presentAudienceOutput(projector);
    auto& display = *c.audienceDisplay();
    EXPECT_TRUE(display.isAudienceOutputPresented.get());
    EXPECT_EQ(display.selectedOutputDisplayID.get(), 7u);
    EXPECT_EQ(c.transientNotice.get(), "Visual output sent to Projector · Audio output unchanged");
    // The output is closed directly, not through the audience display, so the three values below
    // can change only through the output's own report.
    rig.output.close();
    EXPECT_FALSE(display.isAudienceOutputPresented.get());
    EXPECT_FALSE(display.isAudienceOutputRequested());
    EXPECT_EQ(display.selectedOutputDisplayID.get(), std::nullopt);

    // Callbacks outlive the coordinator harmlessly.
    rig.coordinator.reset();
    // The callback is called by hand after the coordinator is gone, so it must not reach into the
    // destroyed object. The edit below tests the composition's callback in the same way.
    rig.output.onPresentationChanged(true);
    composition.updateLayerAtIndex("Transform Layer", 0, [](VisualLayer& l) { l.transform.opacity = 1.0; });
}

TEST(AppCoordinatorConstruction, OnlyVramaFilesAreAdmitted)
{
    // The extension is compared without regard to case and must end the last path component, so
    // Sets.vrama/Opening and a bare vrama both fail. A file address may not name another host, and
    // a plain path works without a scheme.
    const struct {
        const char* url;
        bool admitted;
    } cases[] = {
        {"file:///home/dj/Sets/Opening.vrama", true},
        {"file:///home/dj/Sets/Opening.VRAMA", true},
        {"/home/dj/Sets/Opening.Vrama", true},
        {"https://example.com/Opening.vrama", false},
        {"file:///home/dj/Sets/Opening.vrama.zip", false},
        {"file:///home/dj/Sets.vrama/Opening", false},
        {"file:///home/dj/Sets/vrama", false},
        {"file:///home/dj/My%20Sets/Opening.vrama", true},
        {"file://elsewhere/home/dj/Sets/Opening.vrama", false},
    };
    for (const auto& c : cases) {
        // A fresh rig for each case keeps the import error of one admitted file from showing up in
        // the next case.
        CoordinatorRig rig;
        rig.coordinator->openVisualFile(c.url);
        // An admitted file is imported by a task of its own; these files do not exist.
        EXPECT_EQ(rig.coordinator->libraryError.get(), std::nullopt) << "not at once: " << c.url;
        if (c.admitted) {
            EXPECT_TRUE(rig.settleUntil([&] { return rig.coordinator->libraryError.get().has_value(); })) << c.url;
        } else {
            // Settling gives a wrongly queued import the chance to run and fail, so that the
            // missing error means something.
            rig.settle();
            EXPECT_EQ(rig.coordinator->libraryError.get(), std::nullopt) << c.url;
        }
    }
}

TEST(AppCoordinatorConstruction, StartPerformanceStartsTheSessionThenLoadsTheLibrary)
{
    CoordinatorRig rig;
    // A planted recovery document shows that the load ran, because the load has to clear it.
    rig.coordinator->recoveryDocument.set(VisualDocument{});
    bool finished = false;
    rig.coordinator->startPerformance([&] { finished = true; });
    rig.settle();
    // The session may still be waiting for its audio source to start. Releasing the source and
    // settling again lets the start finish, and with it the callback.
    if (auto s = rig.rig.latestSource(); s && s->isStarting()) s->release();
    rig.settle();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(rig.rig.session->state().phase.is(PerformanceSessionPhase::Case::performing));
    EXPECT_EQ(rig.coordinator->recoveryDocument.get(), std::nullopt);
    // With no stored documents, the library lists the catalog's descriptors alone.
    EXPECT_EQ(rig.coordinator->libraryDocuments.get().size(), VisualSystemCatalog::descriptorsWithoutDocuments({}).size());
    // Under a test host the key monitor stays out.
    EXPECT_EQ(rig.coordinator->performanceKeyboardMonitor, std::nullopt);

    // Already performing: nothing more happens, the library is not reloaded.
    const int loads = rig.library->visualLoads;
    // The flag is cleared so that the second call must run its own callback, even though it has
    // nothing to start.
    finished = false;
    rig.coordinator->startPerformance([&] { finished = true; });
    rig.settle();
    EXPECT_TRUE(finished);
    EXPECT_EQ(rig.library->visualLoads, loads);
}

TEST(AppCoordinatorConstruction, RestorationErrorBecomesTheNoticeOnlyAfterTheLibraryLoaded)
{
    CoordinatorRig rig(CoordinatorRig::Library::present,
                       {{std::string(AudioSourcePreferenceStore::kLastSelectedSourceKey), "usb-gone"}});
    // Records the length of the library list at the moment the notice changes. A notice sent ahead
    // of the load would record the length from before the load and fail the last check.
    std::optional<size_t> documentsAtNotice;
    auto watch = rig.coordinator->transientNotice.observe(
        [&](const auto&) { documentsAtNotice = rig.coordinator->libraryDocuments.get().size(); });
    rig.coordinator->startPerformance();
    rig.settle();
    ASSERT_TRUE(rig.rig.session->state().phase.is(PerformanceSessionPhase::Case::performing));
    EXPECT_EQ(rig.coordinator->transientNotice.get(), "The last audio source is not currently available.");
    EXPECT_EQ(documentsAtNotice, VisualSystemCatalog::descriptorsWithoutDocuments({}).size());
}
