#pragma once

// A workspace over the coordinator rig: the real preferences file in the
// rig's temporary XDG data folder, usage signals recorded, and a settle that
// also lets the fake capture sources finish starting.

#include "app/coordinator/DirectWorkspace.h"
#include "services/DirectAnalytics.h"
#include "services/DirectRadioController.h"
#include "control/DirectControlBridge.h"
#include "app/coordinator/CoordinatorRig.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velorama::testing {

struct RecordingDelivery : DirectAnalyticsDelivery {
    std::vector<std::string> signals;
    void setEnabled(bool) override {}
    void send(const std::string& signal, const std::map<std::string, std::string>& parameters) override
    {
        const auto world = parameters.find("visualization");
        signals.push_back(world == parameters.end() ? signal : signal + " " + world->second);
    }
};

struct WorkspaceRig : CoordinatorRig {
    // `document` is written as the preferences file before the store reads it.
    explicit WorkspaceRig(std::optional<DirectPreferenceDocument> document = std::nullopt)
    {
        analytics.start();
        analytics.setSharingEnabled(true);
        if (document) {
            const auto folder = DirectPreferences::defaultFolder();
            std::filesystem::create_directories(folder);
            writeFile(folder / DirectPreferences::fileName, encodePreferenceDocument(*document));
        }
        preferences = std::make_unique<DirectPreferences>();
        DirectWorkspaceServices services;
        services.analytics = &analytics;
        workspace = std::make_unique<DirectWorkspace>(*coordinator, *preferences, services);
    }

    // Pumps, letting every fake source that is starting finish, until nothing is left (bounded).
    void settleSources()
    {
        for (int i = 0; i < 100; ++i) {
            settle();
            bool released = false;
            for (const auto& source : rig.made)
                if (source->isStarting()) {
                    source->release();
                    released = true;
                }
            if (!released) return;
        }
    }

    // Settles until the condition holds, at most `seconds` of real time: the
    // control bridge lists MIDI sources and loads its profile on workers.
    bool settleUntil(const std::function<bool()>& condition, double seconds = 10.0)
    {
        const double end = monotonicNow() + seconds;
        for (settleSources(); !condition(); settleSources()) {
            if (monotonicNow() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    void start()
    {
        bool done = false;
        workspace->start([&] { done = true; });
        ASSERT_TRUE(settleUntil([&] { return done; }));
    }

    void shutdown()
    {
        bool done = false;
        workspace->shutdown([&] { done = true; });
        settleSources();
        ASSERT_TRUE(done);
    }

    // The preferences file as it is on disk now.
    DirectPreferenceDocument stored() const
    {
        return decodePreferenceDocument(readFile(preferences->fileURL()));
    }

    // Moves the manual clock on and runs what came due.
    void advance(double seconds)
    {
        rig.clock.advance(seconds);
        settle();
    }

    DefaultsStore analyticsDefaults{xdg.root() / "analytics.json"};
    RecordingDelivery delivery;
    DirectAnalytics analytics{analyticsDefaults, delivery, true};
    std::unique_ptr<DirectPreferences> preferences;
    std::unique_ptr<DirectWorkspace> workspace;
};

inline RadioStation station(const std::string& name)
{
    RadioStation s;
    std::string host = name;
    std::replace(host.begin(), host.end(), ' ', '-');
    s.id = "https://" + host + ".example/stream";
    s.name = name;
    s.streamUrl = *Url::parse(s.id);
    s.streamType = "progressive";
    return s;
}

} // namespace velorama::testing
