/*
 * Animates a mark by easing its strength through a spring, drawing a shader pass into an offscreen
 * texture and placing that texture in an ImGui draw list. draw() advances the spring, decides from
 * clock, size, appearance and motion setting whether the texture needs a redraw, then adds the
 * image between two callbacks. portalMarkStyle() supplies the numbers, makeUniforms() scales them
 * to the diameter and Impl::render() submits them. Impl holds the texture and a record of what it
 * shows, shared by draw() and renderPass().
 */
#include "ui/LivingPortalMark.h"

#include "platform/Logger.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/PipelineState.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/ShaderLibrary.h"
#include "platform/gpu/Texture.h"
#include "ui/CriticalSpring.h"
#include "ui/DirectTheme.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velorama::ui {

namespace {

// Scales alpha alone and leaves red, green and blue as they are, so the result is still straight,
// not premultiplied, colour.
ImVec4 withOpacity(ImVec4 color, float opacity)
{
    color.w *= opacity;
    return color;
}

// The pass's uniform block, std140: every member a vec4.
struct PortalMarkUniforms {
    float frame[4];   // texture side in points, diameter, phase, points per pixel
    float halo[4];    // width, blur, opacity, scale
    float ring[4];    // width, highlight glow opacity, highlight glow blur, accent glow opacity
    float ring2[4];   // accent glow blur, inner width, inner scale, inner blur
    float look[4];    // saturation, inner colour count, unused, unused
    float outer[5][4];
    float inner[5][4];
    float accent[4];
    float accentHighlight[4];
};
// Five single vec4s, two arrays of five and two accents make 17, or 272 bytes. render() sends the
// struct byte for byte, so its order and size must match the shader's block.
static_assert(sizeof(PortalMarkUniforms) == 17 * 16);

void put(float (&out)[4], const ImVec4& v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = v.w;
}

// Turns fractions of the diameter into points; opacities, the inner scale and saturation pass
// through unscaled. At a diameter of 40, a halo width of 0.2 becomes 8 points.
PortalMarkUniforms makeUniforms(float diameter, float pixelsPerPoint, double phase, const PortalMarkStyle& style)
{
    const float d = diameter;
    const float p = float(phase);
    PortalMarkUniforms u{};
    put(u.frame, {portalMarkTextureExtent * d, d, p, 1.0f / pixelsPerPoint});
    // The last value swings between 0.972 and 1.028 once per turn and is 1 at both ends, so the
    // phase can wrap without a jump.
    put(u.halo, {style.haloWidth * d, style.haloBlur * d, style.haloOpacity,
                 1.0f + 0.028f * std::sin(2.0f * std::numbers::pi_v<float> * p)});
    // The minimum keeps the ring visible on small marks: at a diameter of 10, a width of 0.07
    // gives 0.7 points, so 1.1 is used.
    put(u.ring, {std::max(style.ringWidth * d, style.ringMinimumWidthPoints), style.highlightGlowOpacity,
                 style.highlightGlowBlur * d, style.accentGlowOpacity});
    put(u.ring2, {style.accentGlowBlur * d, std::max(style.innerWidth * d, style.innerMinimumWidthPoints),
                  style.innerScale, style.innerBlur * d});
    put(u.look, {style.saturation, float(style.innerCount), 0.0f, 0.0f});
    for (size_t i = 0; i < 5; ++i) {
        put(u.outer[i], style.outer[i]);
        put(u.inner[i], style.inner[i]);
    }
    put(u.accent, DirectTheme::accent);
    put(u.accentHighlight, DirectTheme::accentHighlight);
    return u;
}

// ImGui's OpenGL backend blends straight alpha; the mark's texture holds
// premultiplied colour, added to the window or laid over it.
void blendAdditive(const ImDrawList*, const ImDrawCmd*)
{
    glBlendEquation(GL_FUNC_ADD);
    // The alpha factors GL_ZERO and GL_ONE leave the window's own alpha untouched; the other
    // callback does the same.
    glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ZERO, GL_ONE);
}

void blendPremultiplied(const ImDrawList*, const ImDrawCmd*)
{
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
}

} // namespace

double portalMarkPhase(double referenceDate, bool reduceMotion)
{
    if (reduceMotion) return portalMarkReducedMotionPhase;
    // fmod keeps the sign of its input, so a date before the reference is moved up one turn: -1.3
    // becomes 3.9 seconds, phase 0.75.
    double seconds = std::fmod(referenceDate, portalMarkTurnSeconds);
    if (seconds < 0) seconds += portalMarkTurnSeconds;
    return seconds / portalMarkTurnSeconds;
}

bool portalMarkTimelineRuns(double strength, bool reduceMotion)
{
    return !reduceMotion && strength > portalMarkInvisibleStrength;
}

// Grows from 0.96 at strength 0 to 1 at full strength; 0.5 gives 0.98. Nothing is clamped here, so
// draw() passes a value already held to 0…1.
float portalMarkScale(double strength)
{
    return float(0.96 + 0.04 * strength);
}

PortalMarkStyle portalMarkStyle(bool light)
{
    const ImVec4 white{1, 1, 1, 1};
    const ImVec4& accent = DirectTheme::accent;
    const ImVec4& highlight = DirectTheme::accentHighlight;
    PortalMarkStyle style{};
    style.haloWidth = light ? 0.2f : 0.17f;
    style.haloBlur = light ? 0.14f : 0.13f;
    style.haloOpacity = light ? 0.56f : 0.76f;
    style.ringWidth = light ? 0.068f : 0.07f;
    style.ringMinimumWidthPoints = 1.1f;
    style.highlightGlowOpacity = light ? 0.46f : 0.82f;
    style.highlightGlowBlur = light ? 0.07f : 0.075f;
    style.accentGlowOpacity = light ? 0.38f : 0.64f;
    style.accentGlowBlur = light ? 0.11f : 0.13f;
    style.innerWidth = 0.027f;
    style.innerMinimumWidthPoints = 0.7f;
    style.innerScale = 0.88f;
    style.innerBlur = 0.008f;
    // The first and last colours are equal, so the gradient meets itself where the angle wraps.
    style.outer = {accent, highlight, white, highlight, accent};
    if (light) {
        // Only the first four count, and they already begin and end with the accent; the fifth
        // just fills the array.
        style.inner = {accent, highlight, white, accent, accent};
        style.innerCount = 4;
    } else {
        style.inner = {withOpacity(white, 0.92f), withOpacity(highlight, 0.82f), withOpacity(accent, 0.72f),
                       withOpacity(highlight, 0.84f), withOpacity(white, 0.92f)};
        style.innerCount = 5;
    }
    style.additive = !light;
    style.saturation = light ? 1.24f : 1.0f;
    return style;
}

// Keeps the device and clock by reference, so both must outlive the mark. The last frame date
// drives the spring, while the last redraw date paces the texture.
struct LivingPortalMark::Impl {
    gpu::Device& device;
    const Clock& timeline;
    std::shared_ptr<gpu::CommandQueue> queue;
    std::shared_ptr<gpu::RenderPipelineState> pipeline;
    std::shared_ptr<gpu::Texture> texture;
    CriticalSpring spring{portalMarkSpringResponse};
    double lastFrameDate = 0;
    bool hasFrameDate = false;
    double lastRedrawDate = 0;
    // Lies outside the range of real phases, so it cannot equal the reduced-motion phase before
    // the first render.
    double drawnPhase = -1;
    bool drawnLight = false;
    uint64_t redraws = 0;

    Impl(gpu::Device& device, const Clock& timeline, const std::optional<std::filesystem::path>& shaders)
        : device(device), timeline(timeline)
    {
        // The mark is decoration: without its shaders the window shows the rest.
        try {
            queue = device.makeCommandQueue("Velorama Portal Mark");
            const auto library = device.makeLibrary(shaders);
            gpu::RenderPipelineDescriptor descriptor;
            descriptor.label = "Velorama Portal Mark";
            descriptor.vertexFunction = library->makeFunction("vrama_fullscreen_vertex");
            descriptor.fragmentFunction = library->makeFunction("vrama_portal_mark_fragment");
            if (!descriptor.vertexFunction || !descriptor.fragmentFunction)
                throw gpu::GpuError("its shaders are missing");
            descriptor.colorAttachments[0].pixelFormat = gpu::PixelFormat::rgba8Unorm;
            pipeline = device.makeRenderPipelineState(descriptor);
        } catch (const std::exception& e) {
            // A null pipeline is the one sign of an unavailable mark: isAvailable(), render() and
            // draw() all test it.
            pipeline.reset();
            Logger("interface").error(std::string("The portal mark is left out: ") + e.what());
        }
    }

    // Used by both render() and draw(): if they computed different sides, draw() would find the
    // texture stale on every frame. A diameter of 100 at scale 2 gives 360 pixels; the clamp
    // avoids an empty texture and caps a huge one.
    uint32_t textureSide(float diameter, float displayScale) const
    {
        return uint32_t(std::clamp(std::lround(portalMarkTextureExtent * diameter * displayScale), 1L, 4096L));
    }

    std::shared_ptr<gpu::CommandBuffer> render(float diameter, float displayScale, double phase, bool light)
    {
        // Must come before any use of the queue, which can be null too when setup failed early.
        if (!pipeline) return nullptr;
        // Retires the buffers of earlier redraws.
        queue->poll();
        const uint32_t side = textureSide(diameter, displayScale);
        // The texture is reused until its side changes, so ordinary redraws allocate none.
        if (!texture || texture->width() != side) {
            texture = device.makeTexture(gpu::TextureDescriptor::texture2D(
                gpu::PixelFormat::rgba8Unorm, side, side,
                gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget, "Velorama Portal Mark"));
        }
        // Taken from the rounded and clamped side, not from displayScale, so the shader's points
        // match the pixels the texture really has.
        const float pixelsPerPoint = float(side) / (portalMarkTextureExtent * diameter);
        const PortalMarkUniforms uniforms = makeUniforms(diameter, pixelsPerPoint, phase, portalMarkStyle(light));
        auto commands = queue->makeCommandBuffer("Velorama Portal Mark");
        gpu::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = texture;
        pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
        pass.colorAttachments[0].clearColor = {0, 0, 0, 0};
        auto encoder = commands->makeRenderCommandEncoder(pass, "Velorama Portal Mark");
        encoder.setRenderPipelineState(pipeline);
        encoder.setBytes(&uniforms, sizeof uniforms, 0);
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        encoder.endEncoding();
        commands->commit();
        // The ImGui backend draws into the window's framebuffer without binding it.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Records what the texture now shows, for draw() to compare. lastRedrawDate is left to
        // draw(), so a direct renderPass() does not shift the pacing.
        drawnPhase = phase;
        drawnLight = light;
        ++redraws;
        return commands;
    }
};

LivingPortalMark::LivingPortalMark(gpu::Device& device, const Clock& timeline,
                                   const std::optional<std::filesystem::path>& shaders)
    : impl_(std::make_unique<Impl>(device, timeline, shaders))
{
}

bool LivingPortalMark::isAvailable() const { return impl_->pipeline != nullptr; }

LivingPortalMark::~LivingPortalMark() = default;

double LivingPortalMark::displayedStrength() const { return std::clamp(impl_->spring.value(), 0.0, 1.0); }

uint64_t LivingPortalMark::redrawCount() const { return impl_->redraws; }

std::shared_ptr<gpu::CommandBuffer> LivingPortalMark::renderPass(float diameter, float displayScale, double phase,
                                                                 bool lightAppearance)
{
    return impl_->render(diameter, displayScale, phase, lightAppearance);
}

void LivingPortalMark::draw(ImDrawList& list, ImVec2 centre, float diameter, double strength,
                            const PortalMarkEnvironment& environment)
{
    Impl& m = *impl_;
    strength = std::clamp(strength, 0.0, 1.0);
    const double date = m.timeline.now();
    // A long pause (a hidden window, a clock step) settles the spring rather than replaying it.
    const double elapsed = m.hasFrameDate ? std::clamp(date - m.lastFrameDate, 0.0, 1.0) : 0.0;
    // The first frame starts at the requested strength instead of easing up from the spring's
    // initial value.
    if (!m.hasFrameDate) m.spring.reset(strength);
    m.hasFrameDate = true;
    m.lastFrameDate = date;
    const double shown = std::clamp(m.spring.advance(strength, elapsed), 0.0, 1.0);
    // Returns only after the spring has moved, so displayedStrength() keeps following even when
    // nothing can be drawn.
    if (diameter <= 0.0f || !m.pipeline) return;

    const uint32_t side = m.textureSide(diameter, environment.displayScale);
    // The appearance counts because it changes the colours and widths baked into the texture, not
    // just the blending.
    const bool stale = !m.texture || m.texture->width() != side || m.drawnLight != environment.lightAppearance;
    // The target strength, not the eased one, decides whether the timeline runs: when the target
    // drops to 0 the redraws stop at once, while the mark goes on fading below with its last
    // picture.
    if (portalMarkTimelineRuns(strength, environment.reduceMotion)) {
        // A microsecond of slack keeps frames paced exactly at 1/30 s from being skipped over rounding.
        if (stale || date - m.lastRedrawDate >= portalMarkMinimumInterval - 1e-6 || date < m.lastRedrawDate) {
            // Also reached when the clock has stepped back; without that test the picture would
            // stand still until the old redraw date came round again.
            m.render(diameter, environment.displayScale, portalMarkPhase(date, false), environment.lightAppearance);
            m.lastRedrawDate = date;
        }
    } else if (shown > portalMarkInvisibleStrength) {
        // Paused: a motion-reduced mark stands at its fixed phase; a fading
        // one keeps its last picture. Either is drawn only when it has none to show.
        const bool wrongPhase = environment.reduceMotion && m.drawnPhase != portalMarkReducedMotionPhase;
        // Switching to reduced motion costs one redraw at the fixed phase. The exact comparison
        // then holds, because render() stores the same constant that portalMarkPhase() returned.
        if (stale || wrongPhase) {
            m.render(diameter, environment.displayScale,
                     portalMarkPhase(date, environment.reduceMotion), environment.lightAppearance);
            m.lastRedrawDate = date;
        }
    }
    // Here the eased strength decides, so a faded mark adds no commands to the list.
    if (shown <= portalMarkInvisibleStrength || !m.texture) return;

    // Half the side of the whole texture, not of the mark: at a diameter of 100 and strength 0.5
    // it is 0.5 × 1.8 × 100 × 0.98 = 88.2 points.
    const float half = 0.5f * portalMarkTextureExtent * diameter * portalMarkScale(shown);
    // Premultiplied colour must fade in all four channels alike, so one level tints them all;
    // strength 0.5 gives 128.
    const auto level = uint8_t(std::lround(shown * 255.0));
    const PortalMarkStyle style = portalMarkStyle(environment.lightAppearance);
    // The blend callback has to precede the image, since the list runs its commands in order.
    list.AddCallback(style.additive ? blendAdditive : blendPremultiplied, nullptr);
    // The list receives only the native handle; ownership of the texture stays with Impl.
    list.AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(m.texture->nativeHandle())),
                  {centre.x - half, centre.y - half}, {centre.x + half, centre.y + half}, {0, 0}, {1, 1},
                  IM_COL32(level, level, level, level));
    // Makes the backend restore its own state, or everything drawn after the mark would keep its
    // blending.
    list.AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

} // namespace velorama::ui
