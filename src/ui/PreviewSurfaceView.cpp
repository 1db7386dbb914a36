/*
 * Draws the output's newest frame into an ImGui window and keeps a presentation surface registered
 * while that picture is wanted. Each draw fits the 16:9 box, attaches or detaches the surface,
 * then layers picture or black, status row, paused badge and border in that order. The draw list
 * carries the GL name of the output's own texture, with a pair of callbacks around it that act
 * later, when the list is rendered.
 */
#include "ui/PreviewSurfaceView.h"

#include "output/ProfessionalOutputController.h"
#include "platform/gpu/Texture.h"
#include "session/PerformanceSession.h"
#include "ui/DirectTheme.h"
#include "ui/NotificationCenter.h"
#include "ui/PreviewPresentationSurface.h"
#include "ui/VIconPaths.h"
#include "ui/WidgetProbe.h"

#include <epoxy/gl.h>

namespace velorama::ui {

namespace {

constexpr float chromeRounding = 16.0f;
constexpr float chromePadding = 16.0f;

ImU32 white(float opacity) { return ImGui::GetColorU32(ImVec4{1, 1, 1, opacity}); }

bool isSrgbFormat(gpu::PixelFormat format)
{
    return format == gpu::PixelFormat::bgra8Unorm_srgb || format == gpu::PixelFormat::rgba8Unorm_srgb;
}

// The output's display texture holds sRGB-encoded bytes, which is what ImGui's
// target (with sRGB writes off) wants as they are; sampling it decoded would
// darken the picture. The decode is skipped only around the preview's image,
// on whichever thread renders ImGui's draw data, and restored right after, so
// the output's own passes sample the texture as before.
void setSrgbDecode(GLuint texture, bool decode)
{
    // Asked once, on the first callback, when a GL context has to be current; the answer is kept
    // for the life of the process.
    static const bool available = epoxy_has_gl_extension("GL_EXT_texture_sRGB_decode");
    if (!available) return;
    // The parameter is set through a binding, so the current one is saved and put back for the
    // draws that follow.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SRGB_DECODE_EXT, decode ? GL_DECODE_EXT : GL_SKIP_DECODE_EXT);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
}

void skipSrgbDecode(const ImDrawList*, const ImDrawCmd* command)
{
    // The texture's GL name travels inside the user-data pointer itself; nothing is allocated, so
    // nothing has to be freed.
    setSrgbDecode(GLuint(reinterpret_cast<intptr_t>(command->UserCallbackData)), false);
}

void restoreSrgbDecode(const ImDrawList*, const ImDrawCmd* command)
{
    setSrgbDecode(GLuint(reinterpret_cast<intptr_t>(command->UserCallbackData)), true);
}

} // namespace

PreviewSurfaceView::PreviewSurfaceView(PerformanceSession& session, std::shared_ptr<ProfessionalOutputController> output,
                                       bool showsChrome, OutputPresentationRole role, SDL_Window* hostWindow,
                                       NotificationCenter* notifications)
    : session_(session), output_(std::move(output)), showsChrome_(showsChrome), role_(role), hostWindow_(hostWindow),
      notifications_(notifications)
{
}

PreviewSurfaceView::~PreviewSurfaceView() { detach(); }

// Called on each draw that shows the picture; the first test makes the repeated calls do nothing.
void PreviewSurfaceView::attach()
{
    if (surface_ || !output_) return;
    surface_ = std::make_shared<PreviewPresentationSurface>(role_, hostWindow_);
    output_->registerSurface(surface_);
}

// The order matters: the surface first lets its texture go and refuses further frames, is then
// unregistered by its address, and is released last, while that address is no longer needed.
// Calling it again does nothing, so the destructor can follow an earlier detach.
void PreviewSurfaceView::detach()
{
    if (!surface_) return;
    surface_->stopAcceptingFrames();
    if (output_) output_->unregisterSurface(surface_.get());
    surface_.reset();
}

void PreviewSurfaceView::draw(ImVec2 size)
{
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    // The layout position after the reserved space is noted here because the thermal button moves
    // the cursor later.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    lastBox_ = fitPreviewBox(size.x, size.y);
    // With chrome a calibration takes the picture away, and with it the surface.
    const bool showsPicture = lastBox_ && !(showsChrome_ && session_.isCalibrating());
    // A surface attached in this draw has no frame yet, so the picture is black until the output
    // presents one.
    if (showsPicture) attach();
    else detach();
    if (!lastBox_) return;

    // The fitted origin is relative to the space offered; adding the cursor position makes it a
    // screen position, which is what lastBox() promises.
    lastBox_->origin = {origin.x + lastBox_->origin.x, origin.y + lastBox_->origin.y};
    const ImVec2 min = lastBox_->origin;
    const ImVec2 max{min.x + lastBox_->size.x, min.y + lastBox_->size.y};
    WidgetProbe::record("preview.box", min, max);
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const float rounding = showsChrome_ ? chromeRounding : 0.0f;
    // The last argument intersects the box with the clip rectangle in force, so a scrolled or
    // partly covered window still cuts the picture.
    list.PushClipRect(min, max, true);
    if (showsPicture) drawPicture(list, min, max, rounding);
    else drawBlack(list, min, max, rounding);
    if (showsChrome_) drawStatusRow(min, max);
    if (session_.interface().isSessionPaused.get()) drawPausedBadge(list, min, max);
    list.PopClipRect();
    // The half-pixel inset puts the one-pixel line on pixel centres just inside the box, so it
    // stays sharp.
    if (showsChrome_)
        list.AddRect({min.x + 0.5f, min.y + 0.5f}, {max.x - 0.5f, max.y - 0.5f},
                     ImGui::GetColorU32(DirectTheme::hairline), rounding, 0, 1.0f);
    ImGui::SetCursorScreenPos(after);
}

void PreviewSurfaceView::drawPicture(ImDrawList& list, ImVec2 min, ImVec2 max, float rounding)
{
    // The conditional yields a temporary shared pointer whose life the reference extends, so the
    // texture is held until this method returns.
    const auto& texture = surface_ ? surface_->newestTexture() : nullptr;
    if (!texture) {
        drawBlack(list, min, max, rounding);
        return;
    }
    // The output's texture itself, on the shared GL context: no copy.
    const auto id = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture->nativeHandle()));
    const bool encoded = isSrgbFormat(texture->pixelFormat());
    // A callback takes its own place in the draw order, so just the image lies between the two.
    // They must stay paired: the decode setting belongs to the texture object and would otherwise
    // outlast this draw.
    if (encoded) list.AddCallback(skipSrgbDecode, id);
    if (rounding > 0.0f) list.AddImageRounded(id, min, max, {0, 0}, {1, 1}, IM_COL32_WHITE, rounding);
    else list.AddImage(id, min, max);
    if (encoded) list.AddCallback(restoreSrgbDecode, id);
}

void PreviewSurfaceView::drawBlack(ImDrawList& list, ImVec2 min, ImVec2 max, float rounding) const
{
    // Without chrome the box lies on the window's cleared black: painting it
    // again would be a second layer of fill for nothing.
    if (!showsChrome_) return;
    list.AddRectFilled(min, max, IM_COL32_BLACK, rounding);
}

void PreviewSurfaceView::drawStatusRow(ImVec2 min, ImVec2 max)
{
    if (!output_) return;
    auto& sources = session_.audioSourceManager();
    const std::string input = inputLabel(sources.sources(), sources.selectedSourceID());
    const PreviewLabel rate = frameRateLabel(output_->hasFrameTelemetry(), session_.interface().framesPerSecond.get());
    const std::string resolution =
        resolutionSummary(output_->resolvedInternalHeight(), output_->outputSize().height,
                          output_->internalRenderResolution() == InternalRenderResolutionPreference::automatic);

    // The font is pushed before anything is measured, because the widths and the line height below
    // depend on it.
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::mono));
    const float spacing = 6.0f;
    const float dot = ImGui::CalcTextSize("·").x;
    // A long input name may take 35% of the box but at least 40: a box 640 wide allows 224, one
    // 100 wide allows 40.
    const float maxInputWidth = std::max(40.0f, (max.x - min.x) * 0.35f);
    const float inputWidth = std::min(ImGui::CalcTextSize(input.c_str()).x, maxInputWidth);
    // The row has five parts, input, dot, rate, dot and resolution, hence two dots and four gaps.
    // The total is needed before drawing, because the row ends at the right padding and is drawn
    // from its left end.
    const float width = inputWidth + dot * 2 + ImGui::CalcTextSize(rate.text.c_str()).x +
                        ImGui::CalcTextSize(resolution.c_str()).x + spacing * 4;
    const float y = min.y + chromePadding;
    float x = max.x - chromePadding - width;
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const float lineHeight = ImGui::GetTextLineHeight();

    const auto& protection = output_->thermalProtection();
    // Either a raised protection level or a thermal state of at least serious brings the icon up,
    // two gaps to the left of the row.
    if (protection.level > 0 || protection.state >= thermalSerious) {
        const float iconSize = lineHeight + 4;
        ImGui::SetCursorScreenPos({x - spacing * 2 - iconSize, y - 2});
        // The button stands first in the condition so that it is submitted even without a
        // notification centre; it then shows its tooltip but posts nothing.
        if (ImGui::InvisibleButton("preview.thermal", {iconSize, iconSize}) && notifications_)
            notifications_->post(NotificationCenter::openThermalRenderingSettings);
        WidgetProbe::recordLastItem("preview.thermal");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Opens rendering thermal protection controls");
        drawIcon(list, "thermometer.high", ImGui::GetItemRectMin(), iconSize,
                 ImGui::GetColorU32(DirectTheme::accentHighlight));
    }
    // Data texts are drawn as they are, never read as format strings.
    list.PushClipRect({x, y}, {x + inputWidth, y + lineHeight}, true);
    list.AddText({x, y}, white(0.66f), input.c_str());
    list.PopClipRect();
    x += inputWidth + spacing;
    list.AddText({x, y}, white(0.34f), "·");
    x += dot + spacing;
    list.AddText({x, y}, ImGui::GetColorU32(rate.color), rate.text.c_str());
    x += ImGui::CalcTextSize(rate.text.c_str()).x + spacing;
    list.AddText({x, y}, white(0.34f), "·");
    x += dot + spacing;
    list.AddText({x, y}, white(0.66f), resolution.c_str());
    ImGui::PopFont();
}

void PreviewSurfaceView::drawPausedBadge(ImDrawList& list, ImVec2 min, ImVec2 max)
{
    constexpr const char* text = "PAUSED";
    constexpr float tracking = 1.4f;
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::badge));
    float textWidth = 0;
    // Measured letter by letter because extra tracking goes between the letters. The last letter
    // gets none: "PAUSED" has five gaps, which add 7.0.
    for (const char* c = text; *c; ++c) textWidth += ImGui::CalcTextSize(c, c + 1).x + (c[1] ? tracking : 0.0f);
    const float height = 32.0f;
    // The 28 is 14 of padding at each end, and the text below starts 14 in; the two numbers must
    // change together.
    const float width = textWidth + 28.0f;
    const ImVec2 centre{(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f};
    const ImVec2 badgeMin{centre.x - width * 0.5f, centre.y - height * 0.5f};
    const ImVec2 badgeMax{centre.x + width * 0.5f, centre.y + height * 0.5f};
    // A corner radius of half the height rounds the ends into a pill.
    list.AddRectFilled(badgeMin, badgeMax, ImGui::GetColorU32(ImVec4{0, 0, 0, 0.48f}), height * 0.5f);
    list.AddRect({badgeMin.x + 0.5f, badgeMin.y + 0.5f}, {badgeMax.x - 0.5f, badgeMax.y - 0.5f}, white(0.14f),
                 height * 0.5f, 0, 1.0f);
    float x = badgeMin.x + 14.0f;
    const float y = centre.y - ImGui::GetTextLineHeight() * 0.5f;
    for (const char* c = text; *c; ++c) {
        // The end pointer limits each call to one byte, which is one letter as long as the text is
        // plain ASCII.
        list.AddText({x, y}, white(0.82f), c, c + 1);
        x += ImGui::CalcTextSize(c, c + 1).x + tracking;
    }
    WidgetProbe::record("preview.paused", badgeMin, badgeMax);
    ImGui::PopFont();
}

} // namespace velorama::ui
