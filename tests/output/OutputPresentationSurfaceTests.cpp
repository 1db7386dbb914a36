/*
 * Checks a list that refers to presentation surfaces without owning them, and the rule that
 * decides whether a surface counts as visible. A fake surface with public switches lets a test set
 * the accepting, hidden and window state directly. The list tests add, release, prune and remove
 * fakes, then compare the raw entries with the surfaces still alive. The visibility test puts one
 * fake in a real SDL window and changes one condition at a time.
 */
#include "output/WeakOutputPresentationSurface.h"

#include "platform/gpu/CommandBuffer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace velorama;

namespace {

class FakeSurface final : public OutputPresentationSurface {
public:
    explicit FakeSurface(OutputPresentationRole role = OutputPresentationRole::preview) : role_(role) {}
    OutputPresentationRole role() const override { return role_; }
    bool isAcceptingFrames() const override { return accepting; }
    SDL_Window* hostWindow() const override { return window; }
    bool isHidden() const override { return hidden; }
    bool present(const std::shared_ptr<gpu::Texture>&, const std::shared_ptr<gpu::Texture>&, gpu::CommandBuffer&) override
    {
        return true;
    }

    bool accepting = true;
    bool hidden = false;
    SDL_Window* window = nullptr;

private:
    OutputPresentationRole role_;
};

// Reduces the list to addresses, so a comparison checks identity and order rather than content.
// The pointers own nothing and hold good only while the test keeps its surfaces.
std::vector<OutputPresentationSurface*> listed(const OutputPresentationSurfaceList& list)
{
    std::vector<OutputPresentationSurface*> result;
    for (auto& s : list.surfaces()) result.push_back(s.get());
    return result;
}

} // namespace

TEST(OutputPresentationSurfaceList, KeepsEachSurfaceOnceByIdentityInRegistrationOrder)
{
    OutputPresentationSurfaceList list;
    auto a = std::make_shared<FakeSurface>(OutputPresentationRole::stage);
    auto b = std::make_shared<FakeSurface>();
    auto c = std::make_shared<FakeSurface>(OutputPresentationRole::editor);

    EXPECT_TRUE(list.add(a));
    EXPECT_FALSE(list.add(a)) << "a second registration must not add an entry";
    EXPECT_TRUE(list.add(b));
    EXPECT_TRUE(list.add(c));
    EXPECT_EQ(list.entries().size(), 3u);

    list.remove(b.get());
    EXPECT_EQ(listed(list), (std::vector<OutputPresentationSurface*>{a.get(), c.get()}));

    // An equal but distinct surface is a new entry.
    auto twin = std::make_shared<FakeSurface>(OutputPresentationRole::stage);
    EXPECT_TRUE(list.add(twin));
    EXPECT_EQ(listed(list), (std::vector<OutputPresentationSurface*>{a.get(), c.get(), twin.get()}));
}

TEST(OutputPresentationSurfaceList, ReleasedSurfacesDropOutAndAreNeverKeptAlive)
{
    OutputPresentationSurfaceList list;
    auto a = std::make_shared<FakeSurface>();
    auto b = std::make_shared<FakeSurface>();
    std::weak_ptr<FakeSurface> watch = b;
    list.add(a);
    list.add(b);
    b.reset();
    EXPECT_TRUE(watch.expired()) << "the list must not own its surfaces";
    EXPECT_EQ(list.entries().size(), 2u) << "a released entry stays until pruned";
    EXPECT_EQ(listed(list), (std::vector<OutputPresentationSurface*>{a.get()}));

    // Until now entries() counted b while surfaces() skipped it; pruning brings the entries from 2
    // down to 1.
    list.prune();
    EXPECT_EQ(list.entries().size(), 1u);

    // Removing a surface that was never registered removes only released entries.
    auto c = std::make_shared<FakeSurface>();
    list.add(c);
    c.reset();
    FakeSurface stranger;
    list.remove(&stranger);
    EXPECT_EQ(listed(list), (std::vector<OutputPresentationSurface*>{a.get()}));
    EXPECT_EQ(list.entries().size(), 1u);
}

TEST(OutputPresentationSurface, VisibleOnlyWhenAcceptingUnhiddenAndInAShownWindow)
{
    // The final 0 keeps a driver already chosen in the environment. The variable has to be set
    // before the video subsystem starts, because SDL picks its driver then.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("surface", 0, 0, 160, 90, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();

    FakeSurface surface(OutputPresentationRole::stage);
    EXPECT_FALSE(isPresentationSurfaceVisible(surface)) << "not in a window";
    surface.window = window;
    EXPECT_FALSE(isPresentationSurfaceVisible(surface)) << "window hidden";
    SDL_ShowWindow(window);
    EXPECT_TRUE(isPresentationSurfaceVisible(surface));
    surface.hidden = true;
    EXPECT_FALSE(isPresentationSurfaceVisible(surface));
    // Put back before the next switch, so the last refusal has a single cause.
    surface.hidden = false;
    surface.accepting = false;
    EXPECT_FALSE(isPresentationSurfaceVisible(surface)) << "a detaching surface is never visible";

    // The window goes before the subsystem that made it. The fake still holds the old pointer, so
    // its visibility must not be asked for after this.
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    EXPECT_EQ(outputPresentationRoleName(OutputPresentationRole::stage), "stage");
}
