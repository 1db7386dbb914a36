#pragma once

// A coordinator over the real visual library in a temporary folder, with the
// scripted panel and alerts of CoordinatorRig, loaded and ready; plus the
// notices it posts, in order, and picture and movie files made on the spot.

#include "CoordinatorRig.h"

#include "composition/VisualLibrary.h"
#include "session/CompositionController.h"
#include "support/PictureFiles.h"
#include "support/PngWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace velorama::testing {

struct CustomVisualRig {
    CustomVisualRig() : rig(CoordinatorRig::Library::disk, Json::object(), {}, home / "Velorama")
    {
        notices = coordinator.transientNotice.observe([this](const std::optional<std::string>& notice) {
            if (notice) posted.push_back(*notice);
        });
        bool loaded = false;
        coordinator.loadLibrary([&] { loaded = true; });
        EXPECT_TRUE(rig.settleUntil([&] { return loaded; }));
        std::filesystem::create_directories(home / "in");
    }

    VisualSystemID world() const { return rig.rig.session->interface().activeVisualSystemID.get(); }

    bool waitFor(const std::function<bool()>& condition) { return rig.settleUntil(condition); }
    bool waitForNotice(const std::string& notice)
    {
        return waitFor([&] { return coordinator.transientNotice.get() == notice; });
    }

    size_t visualFiles() const
    {
        size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(home / "Velorama" / "Visuals"))
            count += entry.path().extension() == ".json";
        return count;
    }

    // An RGB picture with a gradient that depends on the size.
    std::filesystem::path png(const std::string& name, uint32_t width = 24, uint32_t height = 16)
    {
        std::vector<uint8_t> rgb(size_t(width) * height * 3);
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t((i * 7 + width) & 0xFF);
        const auto path = home / "in" / name;
        EXPECT_TRUE(writePng(path, width, height, rgb));
        return path;
    }
    // An animated GIF of `frames` frames.
    std::filesystem::path gif(const std::string& name, int frames = 3)
    {
        std::vector<GifPictureFrame> list;
        for (int i = 0; i < frames; ++i) list.push_back(solidGifFrame(12, 10, uint8_t(i % 4), 8));
        const auto path = home / "in" / name;
        EXPECT_TRUE(writeFileBytes(path, gifPictureBytes(12, 10, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, list)));
        return path;
    }
    // A short MPEG-4 movie made by the ffmpeg command; empty when there is none.
    std::filesystem::path mp4(const std::string& name, const std::string& size = "64x48", double seconds = 0.5)
    {
        const auto path = home / "in" / name;
        const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=" + size +
                                    ":rate=10:duration=" + std::to_string(seconds) + " -c:v mpeg4 '" + path.string() +
                                    "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0 || !std::filesystem::exists(path)) return {};
        return path;
    }

    // A user look showing the active world, with `images` image layers and `gifs` GIF layers.
    VisualDocument lookWithLayers(size_t images, size_t gifs = 0, size_t videos = 0)
    {
        VisualDocument look = makeLook("Layered", world());
        const auto add = [&](VisualLayerKind kind, size_t count, const std::string& stem) {
            for (size_t i = 0; i < count; ++i) {
                VisualLayer layer;
                layer.id = Uuid::random();
                layer.kind = kind;
                layer.name = stem + std::to_string(i);
                layer.zIndex = int64_t(look.layers.size());
                look.layers.push_back(layer);
            }
        };
        add(VisualLayerKind::image, images, "picture");
        add(VisualLayerKind::animatedImage, gifs, "animation");
        add(VisualLayerKind::video, videos, "movie");
        return look;
    }

    TempDir home;
    CoordinatorRig rig;
    AppCoordinator& coordinator = *rig.coordinator;
    PerformanceSession& session = *rig.rig.session;
    CompositionController& composition = session.compositionController();
    std::vector<std::string> posted;
    Subscription notices;
};

} // namespace velorama::testing
