#pragma once

// A headless ImGui window for the editor's views with a pointer, modifier keys
// and typing the test drives frame by frame, and a widget probe that tells
// where each control was drawn.

#include "ui/ImGuiTestWindow.h"
#include "ui/WidgetProbe.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velorama::testing {

class EditorWindow {
public:
    explicit EditorWindow(std::function<void()> widgets, int width = 420, int height = 900)
        : window(width, height), widgets_(std::move(widgets))
    {
        probe = std::make_unique<ui::WidgetProbe>();
        window.beforeNewFrame = [this](ImGuiIO& io) {
            io.MousePos = mouse;
            io.MouseDown[0] = down;
            io.KeyCtrl = ctrl;
            for (int key : keysDown) io.KeysDown[io.KeyMap[key]] = true;
            for (int key : keysUp) io.KeysDown[io.KeyMap[key]] = false;
            keysUp.clear();
            for (ImWchar c : typing) io.AddInputCharacter(c);
            typing.clear();
        };
    }

    // Each frame also records a mark, so the probe knows the frame even when
    // the widgets drew nothing.
    void frame(int count = 1)
    {
        const auto marked = [this] {
            widgets_();
            ui::WidgetProbe::record("frame", {0, 0}, {0, 0});
        };
        for (int i = 0; i < count; ++i) window.frame(marked);
    }
    // The centre of a control drawn in the newest frame; fails the test when absent.
    ImVec2 centre(const std::string& identifier)
    {
        const auto rect = probe->rect(identifier);
        EXPECT_TRUE(rect) << identifier << " was not drawn";
        return rect ? rect->center() : ImVec2{-1, -1};
    }
    // A point at `fraction` of a slider's width.
    ImVec2 along(const std::string& identifier, float fraction)
    {
        const auto rect = probe->rect(identifier);
        EXPECT_TRUE(rect) << identifier << " was not drawn";
        if (!rect) return {-1, -1};
        return {rect->min.x + 2 + fraction * (rect->width() - 4), rect->center().y};
    }
    bool drawn(const std::string& identifier) const { return probe->rect(identifier).has_value(); }

    void press(ImVec2 at)
    {
        mouse = at;
        frame();   // hover first
        down = true;
        frame();
    }
    void moveTo(ImVec2 at)
    {
        mouse = at;
        frame();
    }
    void release()
    {
        down = false;
        frame();
    }
    void click(ImVec2 at)
    {
        press(at);
        release();
    }
    // Clicks where no control is: the focus leaves the text being edited.
    void clickAway() { click({float(window.width() - 3), float(window.height() - 3)}); }
    void type(const std::string& text)
    {
        for (unsigned char c : text) typing.push_back(ImWchar(c));
        frame();
    }
    void typeUtf8(const std::string& text)
    {
        ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
        frame();
    }
    void pressKey(int key)
    {
        keysDown.push_back(key);
        frame();
        keysDown.clear();
        keysUp.push_back(key);
        frame();
    }
    // Ctrl+click on a slider, then a typed value and Return.
    void typeValue(const std::string& identifier, const std::string& value)
    {
        ctrl = true;
        click(centre(identifier));
        ctrl = false;
        frame();
        type(value);
        pressKey(ImGuiKey_Enter);
        frame();
    }

    ImGuiTestWindow window;
    std::unique_ptr<ui::WidgetProbe> probe;
    ImVec2 mouse{-100, -100};
    bool down = false;
    bool ctrl = false;
    std::vector<int> keysDown, keysUp;
    std::vector<ImWchar> typing;

private:
    std::function<void()> widgets_;
};

} // namespace velorama::testing
