// The workspace preview of the output while a Craft document is live: the
// coordinator publishes its saved documents into the runtime the output
// draws from, and the preview shows the live document's picture.

#include "CoordinatorRig.h"

#include "craft/persistence/CraftPackageRepository.h"
#include "output/CraftGeneratedVisualBackend.h"
#include "output/MasterOutputRenderer.h"
#include "platform/gpu/Texture.h"
#include "ui/DirectTheme.h"
#include "ui/PreviewOutputRig.h"
#include "ui/PreviewPresentationSurface.h"
#include "ui/PreviewSurfaceView.h"

#include <gtest/gtest.h>

using namespace velorama;
using namespace velorama::testing;

TEST(AppCoordinatorCraftPreview, ALiveSnapshotShowsTheCraftPictureInTheWorkspacePreview)
{
    CoordinatorRig rig;
    ImGuiTestWindow window{640, 360};
    ui::DirectTheme::installFonts(*ImGui::GetIO().Fonts, 1.0f);
    PreviewOutputRig shown{window, &rig.craftRuntime};
    ui::PreviewSurfaceView preview(*rig.rig.session, shown.output, false, OutputPresentationRole::preview,
                                   window.sdlWindow());
    // Display ticks `apart` seconds apart, the preview drawn after each.
    auto play = [&](int ticks, double apart) {
        for (int i = 0; i < ticks; ++i) {
            shown.clock.advance(apart - 1.0 / 60.0);
            shown.step();
            window.frame([&] { preview.draw({640, 360}); });
        }
    };
    // The preview's newest picture as the output handed it over: B, G, R, A bytes.
    auto picture = [&] {
        const auto& texture = preview.surface()->newestTexture();
        return texture ? window.device().readPixels(*texture) : std::vector<uint8_t>{};
    };

    play(6, 1.0 / 60.0);
    const auto world = picture();
    ASSERT_FALSE(world.empty()) << "the output presented nothing to the preview";

    CraftDocument document = CraftDocument::starter(CraftStarterTemplate::particleScene);
    document.name = "On The Preview";
    rig.coordinator->craftRepository()->saveAndWait(document, std::nullopt);
    bool reloaded = false;
    rig.coordinator->reloadCraftLibrary([&] { reloaded = true; });
    ASSERT_TRUE(rig.settleUntil([&] { return reloaded; }));
    ASSERT_EQ(rig.craftRuntime.catalog.get().count(document.id), 1u) << "the coordinator published the document";
    rig.craftRuntime.activeDocumentID.set(document.id);
    rig.craftRuntime.revision.set(rig.craftRuntime.revision.get() + 1);

    // Past the hand-over's crossfade.
    play(8, 0.125);
    const auto* craft = shown.output->renderer()->craftVisualBackend();
    ASSERT_NE(craft, nullptr);
    EXPECT_EQ(craft->loadedRevision(), rig.craftRuntime.revision.get());
    EXPECT_TRUE(craft->historyValid()) << "the Craft backend has drawn frames";
    const auto live = picture();
    ASSERT_EQ(live.size(), world.size());

    // The particle scene: its dark ground under lit particles, in place of the world's picture.
    size_t samples = 0, dark = 0, changed = 0, lit = 0;
    for (size_t i = 0; i + 3 < live.size(); i += 4) {
        const int sum = int(live[i]) + live[i + 1] + live[i + 2];
        if (sum > 120) ++lit;
        if ((i / 4) % 37) continue;
        ++samples;
        if (sum < 45) ++dark;
        if (std::abs(sum - (int(world[i]) + world[i + 1] + world[i + 2])) > 30) ++changed;
    }
    EXPECT_GT(dark, samples / 3) << "the Craft ground";
    EXPECT_GT(lit, 50u) << "the Craft particles";
    EXPECT_GT(changed, samples / 10) << "the world's picture is gone";
}
