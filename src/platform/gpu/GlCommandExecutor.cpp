/*
 * Replays recorded command buffers as OpenGL calls, using one vertex array and one stream buffer
 * that the executor owns. execute() uploads the inline bytes, then for each pass unbinds earlier
 * resources, opens a framebuffer if it is a render pass, visits the commands through run() and
 * finishes with resolves and discards. The current program, framebuffer, pipeline and vertex
 * buffers are cached to spare repeated GL calls, so code that changes this GL state must update or
 * reset the matching member. release() drops cached framebuffers that use a deleted texture.
 */
#include "platform/gpu/GlCommandExecutor.h"

#include "platform/Clock.h"
#include "platform/Logger.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Drawable.h"
#include "platform/gpu/GlResources.h"
#include "platform/gpu/PipelineState.h"
#include "platform/gpu/SamplerState.h"
#include "platform/gpu/Texture.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <limits>

namespace velorama::gpu {

namespace {

// The cache evicts at this size and so never exceeds it. Keep it well above the number of colour
// attachments: each resolve in endRenderPass() may add an entry, and a small cache could evict the
// framebuffer still being resolved from.
constexpr size_t maximumFramebuffers = 32;

GLenum glPrimitive(PrimitiveType type)
{
    switch (type) {
    case PrimitiveType::point: return GL_POINTS;
    case PrimitiveType::line: return GL_LINES;
    case PrimitiveType::lineStrip: return GL_LINE_STRIP;
    case PrimitiveType::triangle: return GL_TRIANGLES;
    case PrimitiveType::triangleStrip: return GL_TRIANGLE_STRIP;
    }
    return GL_TRIANGLES;
}

GLenum glBlendFactor(BlendFactor factor)
{
    switch (factor) {
    case BlendFactor::zero: return GL_ZERO;
    case BlendFactor::one: return GL_ONE;
    case BlendFactor::sourceColor: return GL_SRC_COLOR;
    case BlendFactor::oneMinusSourceColor: return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::sourceAlpha: return GL_SRC_ALPHA;
    case BlendFactor::oneMinusSourceAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::destinationColor: return GL_DST_COLOR;
    case BlendFactor::oneMinusDestinationColor: return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::destinationAlpha: return GL_DST_ALPHA;
    case BlendFactor::oneMinusDestinationAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case BlendFactor::sourceAlphaSaturated: return GL_SRC_ALPHA_SATURATE;
    case BlendFactor::blendColor: return GL_CONSTANT_COLOR;
    case BlendFactor::oneMinusBlendColor: return GL_ONE_MINUS_CONSTANT_COLOR;
    case BlendFactor::blendAlpha: return GL_CONSTANT_ALPHA;
    case BlendFactor::oneMinusBlendAlpha: return GL_ONE_MINUS_CONSTANT_ALPHA;
    }
    return GL_ONE;
}

GLenum glBlendOperation(BlendOperation op)
{
    switch (op) {
    case BlendOperation::add: return GL_FUNC_ADD;
    case BlendOperation::subtract: return GL_FUNC_SUBTRACT;
    case BlendOperation::reverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOperation::min: return GL_MIN;
    case BlendOperation::max: return GL_MAX;
    }
    return GL_FUNC_ADD;
}

GLenum glCompare(CompareFunction f)
{
    switch (f) {
    case CompareFunction::never: return GL_NEVER;
    case CompareFunction::less: return GL_LESS;
    case CompareFunction::equal: return GL_EQUAL;
    case CompareFunction::lessEqual: return GL_LEQUAL;
    case CompareFunction::greater: return GL_GREATER;
    case CompareFunction::notEqual: return GL_NOTEQUAL;
    case CompareFunction::greaterEqual: return GL_GEQUAL;
    case CompareFunction::always: return GL_ALWAYS;
    }
    return GL_ALWAYS;
}

// Flags are translated one by one and may be combined. A flag not listed here is dropped, and a
// result of 0 makes the MemoryBarrier command skip the GL call.
GLbitfield glBarrierBits(uint32_t barriers)
{
    GLbitfield bits = 0;
    if (barriers & barrierVertexAttributes) bits |= GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT;
    if (barriers & barrierIndices) bits |= GL_ELEMENT_ARRAY_BARRIER_BIT;
    if (barriers & barrierUniforms) bits |= GL_UNIFORM_BARRIER_BIT;
    if (barriers & barrierTextureFetch) bits |= GL_TEXTURE_FETCH_BARRIER_BIT;
    if (barriers & barrierShaderImage) bits |= GL_SHADER_IMAGE_ACCESS_BARRIER_BIT;
    if (barriers & barrierCommand) bits |= GL_COMMAND_BARRIER_BIT;
    if (barriers & barrierPixelBuffer) bits |= GL_PIXEL_BUFFER_BARRIER_BIT;
    if (barriers & barrierTextureUpdate) bits |= GL_TEXTURE_UPDATE_BARRIER_BIT;
    if (barriers & barrierBufferUpdate) bits |= GL_BUFFER_UPDATE_BARRIER_BIT;
    if (barriers & barrierFramebuffer) bits |= GL_FRAMEBUFFER_BARRIER_BIT;
    if (barriers & barrierShaderStorage) bits |= GL_SHADER_STORAGE_BARRIER_BIT;
    return bits;
}

// How GL reads one vertex attribute. `integer` selects glVertexArrayAttribIFormat, which hands
// integers to the shader unconverted; the other entry point would turn them into floats.
struct GlVertexFormat {
    GLint size;
    GLenum type;
    GLboolean normalized;
    bool integer;
};

GlVertexFormat glVertexFormat(VertexFormat format)
{
    switch (format) {
    case VertexFormat::uchar4Normalized: return {4, GL_UNSIGNED_BYTE, GL_TRUE, false};
    case VertexFormat::half2: return {2, GL_HALF_FLOAT, GL_FALSE, false};
    case VertexFormat::half4: return {4, GL_HALF_FLOAT, GL_FALSE, false};
    case VertexFormat::float1: return {1, GL_FLOAT, GL_FALSE, false};
    case VertexFormat::float2: return {2, GL_FLOAT, GL_FALSE, false};
    case VertexFormat::float3: return {3, GL_FLOAT, GL_FALSE, false};
    case VertexFormat::float4: return {4, GL_FLOAT, GL_FALSE, false};
    case VertexFormat::int1: return {1, GL_INT, GL_FALSE, true};
    case VertexFormat::uint1: return {1, GL_UNSIGNED_INT, GL_FALSE, true};
    case VertexFormat::invalid: break;
    }
    // Not a usable format: applyVertexLayout() tests for the invalid format first and disables the
    // attribute instead of asking for this value.
    return {0, GL_FLOAT, GL_FALSE, false};
}

// Integer targets take the clear value as an integer; NaN and out-of-range values must not reach the conversion.
GLuint clearUint(double value)
{
    // Negated because a comparison with NaN is false, so NaN, zero and negatives all give 0. Above
    // that, 3.7 truncates to 3 and 5e9 saturates at 4294967295.
    if (!(value > 0)) return 0;
    return value >= double(std::numeric_limits<GLuint>::max()) ? std::numeric_limits<GLuint>::max() : GLuint(value);
}

// The result points into the pass's own label or at a literal, so it must not be kept longer than
// the pass.
const char* passName(const EncodedPass& pass)
{
    if (!pass.label.empty()) return pass.label.c_str();
    switch (pass.kind) {
    case PassKind::render: return "render pass";
    case PassKind::compute: return "compute pass";
    case PassKind::blit: return "blit pass";
    }
    return "pass";
}

// Joins the lambdas in run() into one callable whose overload is picked by the command's type.
// std::visit needs a match for each alternative, so a new command type without a handler does not
// compile.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace

// Needs a current GL context, as the destructor does. The vertex array is bound once here, and the
// draws rely on it staying bound while its formats and buffers are edited by name.
GlCommandExecutor::GlCommandExecutor(bool softwareRasterizer) : softwareRasterizer_(softwareRasterizer)
{
    glCreateVertexArrays(1, &vertexArray_);
    glBindVertexArray(vertexArray_);
    glCreateBuffers(1, &bytesBuffer_);
}

GlCommandExecutor::~GlCommandExecutor()
{
    for (const auto& fb : framebuffers_) glDeleteFramebuffers(1, &fb.name);
    glDeleteBuffers(1, &bytesBuffer_);
    glDeleteVertexArrays(1, &vertexArray_);
}

// Deletes queued GL names. Where a cache may hold a name, it is cleared first: GL can give the
// same number to the next object, and a false cache hit would then skip a bind that is needed.
void GlCommandExecutor::release(const std::vector<ReleaseQueue::Entry>& entries)
{
    for (const auto& entry : entries) {
        switch (entry.kind) {
        case ReleaseQueue::Kind::buffer:
            // A deleted name can come back from glCreateBuffers; the caches must not mistake it for the old buffer.
            if (elementBuffer_ == entry.name) elementBuffer_ = 0;
            for (auto& binding : vertexBindings_)
                if (binding.buffer == entry.name) binding = {};
            glDeleteBuffers(1, &entry.name);
            break;
        case ReleaseQueue::Kind::texture:
            // Framebuffers are keyed by the texture's id rather than its GL name, so the id is
            // what has to be forgotten.
            forgetTexture(entry.textureID);
            glDeleteTextures(1, &entry.name);
            break;
        case ReleaseQueue::Kind::renderbuffer:
            forgetTexture(entry.textureID);
            glDeleteRenderbuffers(1, &entry.name);
            break;
        case ReleaseQueue::Kind::sampler: glDeleteSamplers(1, &entry.name); break;
        case ReleaseQueue::Kind::program:
            // GL merely marks a program for deletion while it is in use, so it is unbound first.
            // Zeroing the cache makes useProgram() bind a later program that gets the same number.
            if (currentProgram_ == entry.name) {
                glUseProgram(0);
                currentProgram_ = 0;
            }
            glDeleteProgram(entry.name);
            break;
        }
    }
}

void GlCommandExecutor::forgetTexture(uint64_t textureID)
{
    // A GL name is reused after deletion; a framebuffer keyed by the old texture
    // would otherwise draw into a stale attachment.
    auto uses = [textureID](const CachedFramebuffer& fb) {
        // Ids sit at every third part: colour attachment i at 3i, depth at 24. Stepping by 3
        // passes over levels and slices, whose small numbers could equal an id by chance.
        for (size_t i = 0; i < fb.key.parts.size(); i += 3)
            if (fb.key.parts[i] == textureID) return true;
        return false;
    };
    for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
        if (uses(*it)) {
            // GL falls back to framebuffer 0 when the bound one is deleted; doing so explicitly
            // keeps currentFramebuffer_ in step.
            if (currentFramebuffer_ == it->name) {
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
                currentFramebuffer_ = 0;
            }
            glDeleteFramebuffers(1, &it->name);
            it = framebuffers_.erase(it);
        } else {
            ++it;
        }
    }
}

// Returns the cached framebuffer for these attachments, or builds, checks and caches one. Load and
// store actions, clear values and the render area are not in the key, so passes that differ only
// in those share a framebuffer. Returns 0 when GL finds the attachments incomplete; nothing is
// cached then, so the next attempt fails and logs again.
uint32_t GlCommandExecutor::framebufferFor(const RenderPassDescriptor& pass)
{
    FramebufferKey key;
    for (size_t i = 0; i < maxColorAttachments; ++i) {
        const auto& color = pass.colorAttachments[i];
        if (!color.texture) continue;
        // Each colour attachment takes three parts, its id, level and slice: attachment 2 fills
        // parts 6, 7 and 8. An empty slot leaves its parts at their initial value.
        key.parts[i * 3] = color.texture->id();
        key.parts[i * 3 + 1] = color.level;
        key.parts[i * 3 + 2] = color.slice;
    }
    if (pass.depthAttachment.texture) {
        // Depth has no slice in the key because it is attached below with slice 0.
        key.parts[24] = pass.depthAttachment.texture->id();
        key.parts[25] = pass.depthAttachment.level;
    }
    ++useCounter_;
    for (auto& fb : framebuffers_) {
        if (fb.key == key) {
            fb.lastUse = useCounter_;
            return fb.name;
        }
    }

    GLuint name = 0;
    glCreateFramebuffers(1, &name);
    // Storage and type decide the call. A memoryless texture is a renderbuffer, without levels or
    // layers. A 2-D texture needs a level. Other types need a layer too, since attaching them
    // whole would make the framebuffer layered.
    auto attach = [name](GLenum attachment, const Texture& texture, uint32_t level, uint32_t slice) {
        const TextureType type = texture.descriptor().textureType;
        if (texture.isMemoryless())
            glNamedFramebufferRenderbuffer(name, attachment, GL_RENDERBUFFER, glName(texture));
        else if (type == TextureType::type2D || type == TextureType::type2DMultisample)
            glNamedFramebufferTexture(name, attachment, glName(texture), GLint(level));
        else
            glNamedFramebufferTextureLayer(name, attachment, glName(texture), GLint(level), GLint(slice));
    };
    GLenum drawBuffers[maxColorAttachments];
    GLsizei drawCount = 0;
    for (size_t i = 0; i < maxColorAttachments; ++i) {
        const auto& color = pass.colorAttachments[i];
        // Slots keep their index so that fragment output i reaches attachment i. Textures in slots
        // 0 and 2 give the list COLOR0, NONE, COLOR2 and a count of 3; depth alone gives a count
        // of 0.
        drawBuffers[i] = GL_NONE;
        if (!color.texture) continue;
        const GLenum attachment = GLenum(GL_COLOR_ATTACHMENT0 + i);
        attach(attachment, *color.texture, color.level, color.slice);
        drawBuffers[i] = attachment;
        drawCount = GLsizei(i + 1);
    }
    glNamedFramebufferDrawBuffers(name, drawCount, drawBuffers);
    if (const auto& depth = pass.depthAttachment; depth.texture) {
        // A format with stencil goes to the combined attachment point, the same one
        // endRenderPass() names when it discards.
        const bool stencil = pixelFormatInfo(depth.texture->pixelFormat()).hasStencil;
        attach(stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, *depth.texture, depth.level, 0);
    }
    const GLenum status = glCheckNamedFramebufferStatus(name, GL_DRAW_FRAMEBUFFER);
    // Checked before the eviction below, so a framebuffer that fails costs no cached one its
    // place.
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        Logger("gpu").error("A render pass has attachments GL cannot draw into (status " + std::to_string(status) + ")");
        glDeleteFramebuffers(1, &name);
        return 0;
    }
    if (framebuffers_.size() >= maximumFramebuffers) {
        // The smallest lastUse marks the entry that has gone unused for longest, as useCounter_
        // rises with each lookup.
        auto oldest = std::min_element(framebuffers_.begin(), framebuffers_.end(),
                                       [](const auto& a, const auto& b) { return a.lastUse < b.lastUse; });
        if (currentFramebuffer_ == oldest->name) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            currentFramebuffer_ = 0;
        }
        glDeleteFramebuffers(1, &oldest->name);
        framebuffers_.erase(oldest);
    }
    framebuffers_.push_back({key, name, useCounter_});
    return name;
}

uint32_t GlCommandExecutor::readFramebuffer(const Texture& texture, uint32_t level, uint32_t slice)
{
    // Keyed like a render pass with the texture as its only attachment.
    RenderPassDescriptor pass;
    struct NoDelete { void operator()(Texture*) const {} };
    // The empty deleter makes a shared pointer that owns nothing, so dropping `pass` leaves the
    // caller's texture alone. This works because framebufferFor() stores the id and not the
    // pointer.
    pass.colorAttachments[0].texture = std::shared_ptr<Texture>(const_cast<Texture*>(&texture), NoDelete{});
    pass.colorAttachments[0].level = level;
    pass.colorAttachments[0].slice = slice;
    return framebufferFor(pass);
}

// Runs `clear` with the scissor lifted when the render area is partial and the target memoryless,
// and as things stand otherwise. With a 100 x 100 area in a 400 x 400 target, a memoryless texture
// is cleared whole while an ordinary one keeps its pixels outside the area.
template <typename Clear>
void GlCommandExecutor::wholeIfMemoryless(const Texture& texture, const RenderPassDescriptor& pass, Clear&& clear)
{
    // A scissored clear is drawn as a quad (slow on a software rasteriser); the
    // whole surface is cleared in one sweep. A memoryless attachment is never
    // read outside its pass, so clearing past the render area changes nothing.
    const bool partial = currentArea_.width != currentTargetSize_.width || currentArea_.height != currentTargetSize_.height;
    if (!pass.renderArea || !partial || !texture.isMemoryless()) {
        clear();
        return;
    }
    // The scissor is known to be on here, because beginRenderPass() enables it for a pass with a
    // render area. Enabling it again afterwards restores the limit that the pass's draws need.
    glDisable(GL_SCISSOR_TEST);
    clear();
    glEnable(GL_SCISSOR_TEST);
}

// Binds the framebuffer, resets the dynamic state and carries out the load actions. On false the
// GL state is untouched, and execute() skips both the commands and endRenderPass().
bool GlCommandExecutor::beginRenderPass(const RenderPassDescriptor& pass)
{
    const uint32_t framebuffer = framebufferFor(pass);
    if (framebuffer == 0) return false;   // logged; its draws would land in the window
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    currentFramebuffer_ = framebuffer;
    drawsInPass_ = 0;
    // The target size and the area below must be set before the load actions, since
    // wholeIfMemoryless() and invalidate() compare the two to choose between the whole surface and
    // a part.
    currentTargetSize_ = pass.renderTargetSize();

    // Every pass starts from the same clean state: full viewport, no scissor (or
    // the render area's, which the clears obey too), no depth test, no culling.
    glViewport(0, 0, GLsizei(currentTargetSize_.width), GLsizei(currentTargetSize_.height));
    glDepthRangef(0.0f, 1.0f);
    currentArea_ = renderAreaOf(pass);
    if (pass.renderArea) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(GLint(currentArea_.x), GLint(currentArea_.y), GLsizei(currentArea_.width), GLsizei(currentArea_.height));
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    applyDepthStencil(DepthStencilDescriptor{});

    // Clears obey the write masks and rasterizer discard: open them, and let the
    // next pipeline put its own state back.
    bool maskChanged = false;
    const bool clears = std::any_of(pass.colorAttachments.begin(), pass.colorAttachments.end(),
                                    [](const auto& c) { return c.texture && c.loadAction == LoadAction::clear; }) ||
                        (pass.depthAttachment.texture && pass.depthAttachment.loadAction == LoadAction::clear);
    if (clears) {
        glDisable(GL_RASTERIZER_DISCARD);
        maskChanged = true;
    }
    for (GLuint i = 0; i < maxColorAttachments; ++i) {
        const auto& color = pass.colorAttachments[i];
        if (!color.texture) continue;
        if (color.loadAction == LoadAction::clear) {
            glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            maskChanged = true;
            // A float clear of an unsigned integer buffer has an undefined result in GL, so this
            // format takes the integer call.
            if (color.texture->pixelFormat() == PixelFormat::r32Uint) {
                const GLuint value[4] = {clearUint(color.clearColor.red), clearUint(color.clearColor.green),
                                         clearUint(color.clearColor.blue), clearUint(color.clearColor.alpha)};
                wholeIfMemoryless(*color.texture, pass,
                                  [&] { glClearNamedFramebufferuiv(framebuffer, GL_COLOR, GLint(i), value); });
            } else {
                const GLfloat value[4] = {GLfloat(color.clearColor.red), GLfloat(color.clearColor.green),
                                          GLfloat(color.clearColor.blue), GLfloat(color.clearColor.alpha)};
                wholeIfMemoryless(*color.texture, pass,
                                  [&] { glClearNamedFramebufferfv(framebuffer, GL_COLOR, GLint(i), value); });
            }
        } else if (color.loadAction == LoadAction::dontCare) {
            // Declaring the old contents undefined spares the driver from loading them. With a
            // partial render area just that area is given up.
            const GLenum attachment = GL_COLOR_ATTACHMENT0 + i;
            invalidate(framebuffer, 1, &attachment);
        }
    }
    // Forgetting the pipeline makes applyRenderPipeline() set masks, blending and discard again
    // even if the same pipeline follows. Otherwise its write mask would stay open on all channels.
    if (maskChanged) fixedFunctionPipeline_ = nullptr;
    if (const auto& depth = pass.depthAttachment; depth.texture && depth.loadAction == LoadAction::clear) {
        // applyDepthStencil() closed the depth mask above and a depth clear obeys it, so it is
        // opened for the clear and closed again to match that state.
        glDepthMask(GL_TRUE);
        const GLfloat value = GLfloat(depth.clearDepth);
        wholeIfMemoryless(*depth.texture, pass, [&] { glClearNamedFramebufferfv(framebuffer, GL_DEPTH, 0, &value); });
        glDepthMask(GL_FALSE);
    }
    return true;
}

// Carries out the store actions, resolves before discards, since a discarded attachment has no
// defined contents left to resolve.
void GlCommandExecutor::endRenderPass(const RenderPassDescriptor& pass)
{
    // Clears, blits and the window's presentation outside a pass see sRGB targets encoded.
    encodeSrgbWrites(true);
    // A Present command run inside the pass binds the window and leaves 0 here; there is then no
    // source to resolve or discard.
    if (currentFramebuffer_ == 0) return;
    const GLuint source = currentFramebuffer_;
    for (GLuint i = 0; i < maxColorAttachments; ++i) {
        const auto& color = pass.colorAttachments[i];
        // Both actions resolve but differ in the discard list below: multisampleResolve gives up
        // its samples afterwards, storeAndMultisampleResolve keeps them.
        const bool resolves = color.storeAction == StoreAction::multisampleResolve ||
                              color.storeAction == StoreAction::storeAndMultisampleResolve;
        if (!color.texture || !color.resolveTexture || !resolves) continue;
        const GLuint destination = readFramebuffer(*color.resolveTexture, color.resolveLevel, color.resolveSlice);
        if (destination == 0) continue;   // logged by framebufferFor
        // Blits obey the scissor, the colour mask and rasterizer discard; the next pipeline puts its own back.
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_RASTERIZER_DISCARD);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        fixedFunctionPipeline_ = nullptr;
        // Source and destination use the same rectangle, as GL requires equal sizes for a
        // multisample blit. An area of 30 x 40 at (10, 20) has the corners (10, 20) and (40, 60).
        const ScissorRect& a = currentArea_;
        const GLint x0 = GLint(a.x), y0 = GLint(a.y), x1 = GLint(a.x + a.width), y1 = GLint(a.y + a.height);
        glNamedFramebufferReadBuffer(source, GL_COLOR_ATTACHMENT0 + i);
        glBlitNamedFramebuffer(source, destination, x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    GLenum discard[maxColorAttachments + 1];
    GLsizei count = 0;
    for (GLuint i = 0; i < maxColorAttachments; ++i)
        if (pass.colorAttachments[i].texture && (pass.colorAttachments[i].storeAction == StoreAction::dontCare ||
                                                 pass.colorAttachments[i].storeAction == StoreAction::multisampleResolve))
            discard[count++] = GL_COLOR_ATTACHMENT0 + i;
    if (pass.depthAttachment.texture && pass.depthAttachment.storeAction == StoreAction::dontCare)
        discard[count++] = pixelFormatInfo(pass.depthAttachment.texture->pixelFormat()).hasStencil ? GL_DEPTH_STENCIL_ATTACHMENT
                                                                                                  : GL_DEPTH_ATTACHMENT;
    if (count > 0) invalidate(source, count, discard);
}

// Clamps the position first, so the unsigned subtractions cannot wrap. On a target 100 wide, x =
// 90 with width 20 becomes width 10, and x = 120 becomes x = 100 with width 0.
ScissorRect GlCommandExecutor::renderAreaOf(const RenderPassDescriptor& pass)
{
    const Size3 size = pass.renderTargetSize();
    if (!pass.renderArea) return {0, 0, size.width, size.height};
    const ScissorRect& r = *pass.renderArea;
    const uint32_t x = std::min(r.x, size.width), y = std::min(r.y, size.height);
    return {x, y, std::min(r.width, size.width - x), std::min(r.height, size.height - y)};
}

// Equal sizes are enough to mean the whole surface: renderAreaOf() keeps the area inside the
// target, so its origin must then be 0. Otherwise pixels outside the area keep their values.
void GlCommandExecutor::invalidate(uint32_t framebuffer, int count, const uint32_t* attachments)
{
    const ScissorRect& a = currentArea_;
    if (a.width == currentTargetSize_.width && a.height == currentTargetSize_.height)
        glInvalidateNamedFramebufferData(framebuffer, count, attachments);
    else
        glInvalidateNamedFramebufferSubData(framebuffer, count, attachments, GLint(a.x), GLint(a.y), GLsizei(a.width),
                                            GLsizei(a.height));
}

// Each count in bound_ is the highest index used plus one, so binding texture unit 3 alone resets
// units 0 to 3. A null array tells the multi-bind calls to empty those slots.
void GlCommandExecutor::unbindResources()
{
    // Every pass starts with nothing bound, so nothing one pass bound (a sampler, an
    // image, a storage block) silently changes what the next one reads.
    if (bound_.textures) glBindTextures(0, GLsizei(bound_.textures), nullptr);
    if (bound_.samplers) glBindSamplers(0, GLsizei(bound_.samplers), nullptr);
    if (bound_.uniformBlocks) glBindBuffersBase(GL_UNIFORM_BUFFER, 0, GLsizei(bound_.uniformBlocks), nullptr);
    if (bound_.storageBlocks) glBindBuffersBase(GL_SHADER_STORAGE_BUFFER, 0, GLsizei(bound_.storageBlocks), nullptr);
    if (bound_.images) glBindImageTextures(0, GLsizei(bound_.images), nullptr);
    bound_ = {};
}

// Render and compute pipelines share this cache, so after a compute program the render pipeline
// has to be set again before the next draw.
void GlCommandExecutor::useProgram(uint32_t program)
{
    if (program == currentProgram_) return;
    glUseProgram(program);
    currentProgram_ = program;
}

void GlCommandExecutor::applyDepthStencil(const DepthStencilDescriptor& descriptor)
{
    if (descriptor.depthCompareFunction == CompareFunction::always && !descriptor.depthWriteEnabled) {
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        return;
    }
    // GL writes no depth while the test is disabled, so a state that passes always but writes
    // still needs it enabled.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(glCompare(descriptor.depthCompareFunction));
    glDepthMask(descriptor.depthWriteEnabled ? GL_TRUE : GL_FALSE);
}

// The member holds the opposite of `on`, so unequal values mean nothing needs to change. With both
// false, encoding is on but unwanted: it is switched off and the member becomes true.
void GlCommandExecutor::encodeSrgbWrites(bool on)
{
    if (srgbWritesOff_ != on) return;
    if (on) glEnable(GL_FRAMEBUFFER_SRGB); else glDisable(GL_FRAMEBUFFER_SRGB);
    srgbWritesOff_ = !on;
}

// Applies program, fixed-function state and vertex layout, each behind a cache of its own. They
// are separate because the start and end of a pass can invalidate the fixed-function part while
// the vertex layout stays valid.
void GlCommandExecutor::applyRenderPipeline(const RenderPipelineState& pipeline)
{
    useProgram(glProgram(pipeline));
    renderPipeline_ = &pipeline;
    const auto& attachments = pipeline.descriptor().colorAttachments;
    // The switch covers the whole framebuffer, so one attachment with a plain unorm format turns
    // encoding off for all. GL encodes only into sRGB storage; a pipeline naming a plain format
    // thus has its output stored unchanged in such a texture.
    encodeSrgbWrites(std::none_of(attachments.begin(), attachments.end(), [](const ColorAttachmentDescriptor& a) {
        return a.pixelFormat == PixelFormat::bgra8Unorm || a.pixelFormat == PixelFormat::rgba8Unorm;
    }));
    if (fixedFunctionPipeline_ != &pipeline) {
        const auto& d = pipeline.descriptor();
        // Unused attachments are set too, so no blending or write mask lingers from an earlier
        // pipeline.
        for (GLuint i = 0; i < maxColorAttachments; ++i) {
            const auto& a = d.colorAttachments[i];
            if (a.blendingEnabled) {
                glEnablei(GL_BLEND, i);
                glBlendFuncSeparatei(i, glBlendFactor(a.sourceRGBBlendFactor), glBlendFactor(a.destinationRGBBlendFactor),
                                     glBlendFactor(a.sourceAlphaBlendFactor), glBlendFactor(a.destinationAlphaBlendFactor));
                glBlendEquationSeparatei(i, glBlendOperation(a.rgbBlendOperation), glBlendOperation(a.alphaBlendOperation));
            } else {
                glDisablei(GL_BLEND, i);
            }
            glColorMaski(i, (a.writeMask & colorWriteRed) != 0, (a.writeMask & colorWriteGreen) != 0,
                         (a.writeMask & colorWriteBlue) != 0, (a.writeMask & colorWriteAlpha) != 0);
        }
        if (d.alphaToCoverageEnabled) glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE); else glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        if (d.alphaToOneEnabled) glEnable(GL_SAMPLE_ALPHA_TO_ONE); else glDisable(GL_SAMPLE_ALPHA_TO_ONE);
        if (d.rasterizationEnabled) glDisable(GL_RASTERIZER_DISCARD); else glEnable(GL_RASTERIZER_DISCARD);
        // A single-sample pipeline drawing into a multisampled target covers every
        // sample of a pixel alike, as its sample count says.
        if (d.rasterSampleCount > 1) glEnable(GL_MULTISAMPLE); else glDisable(GL_MULTISAMPLE);
        fixedFunctionPipeline_ = &pipeline;
    }
    if (vertexLayoutPipeline_ != &pipeline) applyVertexLayout(pipeline);
}

// Writes attribute formats, binding points and divisors into the shared vertex array. Strides are
// left to flushVertexBuffers(), because GL takes them together with the buffer.
void GlCommandExecutor::applyVertexLayout(const RenderPipelineState& pipeline)
{
    const auto& vertex = pipeline.descriptor().vertexDescriptor;
    // An unknown previous pipeline counts as having a layout, because attributes enabled by an
    // earlier command buffer may still be on. When neither pipeline has one, the attributes are
    // already off and the work is skipped.
    const bool hadLayout = vertexLayoutPipeline_ == nullptr || vertexLayoutPipeline_->descriptor().vertexDescriptor.has_value();
    vertexLayoutPipeline_ = &pipeline;
    if (!vertex && !hadLayout) return;
    for (GLuint i = 0; i < maxVertexAttributes; ++i) {
        const auto& attribute = vertex ? vertex->attributes[i] : VertexAttributeDescriptor{};
        // Switching off unused slots stops attributes of the earlier pipeline from still fetching
        // from their buffers.
        if (attribute.format == VertexFormat::invalid) {
            glDisableVertexArrayAttrib(vertexArray_, i);
            continue;
        }
        const GlVertexFormat f = glVertexFormat(attribute.format);
        glEnableVertexArrayAttrib(vertexArray_, i);
        if (f.integer)
            glVertexArrayAttribIFormat(vertexArray_, i, f.size, f.type, attribute.offset);
        else
            glVertexArrayAttribFormat(vertexArray_, i, f.size, f.type, f.normalized, attribute.offset);
        glVertexArrayAttribBinding(vertexArray_, i, attribute.bufferIndex);
    }
    if (vertex) {
        for (GLuint i = 0; i < maxVertexAttributes; ++i) {
            // Divisor 0 advances per vertex, and n advances once every n instances. A perInstance
            // layout with a step rate of 0 is raised to 1, as 0 would turn it into a per-vertex
            // one.
            const auto& layout = vertex->layouts[i];
            glVertexArrayBindingDivisor(vertexArray_, i,
                                        layout.stepFunction == VertexStepFunction::perInstance ? std::max(1u, layout.stepRate) : 0);
        }
    }
    // Strides come from the pipeline, so every bound vertex buffer is bound again.
    for (auto& binding : vertexBindings_)
        if (binding.buffer != 0) binding.dirty = vertexBindingsDirty_ = true;
}

// Buffers are bound at the draw because the stride belongs to the pipeline, which may be set after
// the buffer. Several changes to a slot between draws thus cost one GL call. Each draw command
// must call this first.
void GlCommandExecutor::flushVertexBuffers()
{
    if (!vertexBindingsDirty_) return;
    const VertexDescriptor* vertex =
        renderPipeline_ && renderPipeline_->descriptor().vertexDescriptor ? &*renderPipeline_->descriptor().vertexDescriptor : nullptr;
    for (GLuint i = 0; i < vertexBindings_.size(); ++i) {
        auto& binding = vertexBindings_[i];
        if (!binding.dirty) continue;
        const GLsizei stride = vertex ? GLsizei(vertex->layouts[i].stride) : 0;
        glVertexArrayVertexBuffer(vertexArray_, i, binding.buffer, GLintptr(binding.offset), stride);
        binding.dirty = false;
    }
    vertexBindingsDirty_ = false;
}

// Flushes just before a large draw that follows another in the same pass. 4096 vertices in 4
// instances count as 16384 and reach the limit, yet as a pass's first draw they cause no flush.
void GlCommandExecutor::handOverBeforeLargeDraw(uint64_t vertexCount)
{
    // Each hand-over wakes every rasteriser thread, so it pays only before a
    // draw that shades many vertices: below this count the wake costs more
    // than the overlap gains. Indexed draws are left alone: their index count
    // says little of how many distinct vertices they shade.
    constexpr uint64_t largeDraw = 16384;
    if (softwareRasterizer_ && drawsInPass_ > 0 && vertexCount >= largeDraw) glFlush();
    ++drawsInPass_;
}

// Notes that a draw may have written memory, which the MemoryBarrier command checks on a software
// rasteriser. Without a known pipeline the answer is taken as yes, at the cost of a possibly
// needless barrier.
void GlCommandExecutor::noteMemoryStores()
{
    if (!renderPipeline_ || renderPipeline_->writesMemory()) drawnMemoryStores_ = true;
}

// Runs one command buffer from start to end. The program, the framebuffers and the sRGB switch
// stay cached from one call to the next; pipeline and vertex state is forgotten first.
void GlCommandExecutor::execute(const CommandBuffer& buffer, SDL_Window* window)
{
    // These raw pointers may outlast their pipelines. A new pipeline can sit at an old address,
    // and the pointer comparison would then skip state that it needs.
    fixedFunctionPipeline_ = nullptr;
    vertexLayoutPipeline_ = nullptr;
    renderPipeline_ = nullptr;
    // Buffer names cached by an earlier command buffer may have been deleted and reused since.
    vertexBindings_ = {};
    vertexBindingsDirty_ = false;
    elementBuffer_ = 0;

    // The arena holds the data of the SetBytes commands, which bind slices of it by offset, so it
    // is uploaded before the first pass runs.
    const auto& bytes = buffer.bytesArena();
    if (!bytes.empty()) {
        // Orphaning the storage each time lets the driver hand out fresh memory
        // while earlier command buffers still read the old bytes.
        glNamedBufferData(bytesBuffer_, GLsizeiptr(bytes.size()), bytes.data(), GL_STREAM_DRAW);
        bytesCapacity_ = bytes.size();
    }

    // Starting with a kind that triggers no flush means a leading compute pass hands nothing over.
    PassKind previousKind = PassKind::blit;
    for (const auto& pass : buffer.passes()) {
        // A software rasteriser draws a pass's triangles only when handed them;
        // before compute work, which runs on other threads, it is handed them
        // now so both proceed side by side.
        if (softwareRasterizer_ && pass.kind == PassKind::compute && previousKind == PassKind::render) glFlush();
        previousKind = pass.kind;
        unbindResources();
        glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, -1, passName(pass));
        // When timing, this wait keeps earlier work out of the measurement and the one after the
        // pass includes the pass's own. Both stall the CPU, so they run only with a timer set.
        if (passTimer_) glFinish();
        const double passStart = passTimer_ ? monotonicNow() : 0.0;
        // If a render pass cannot be opened, its commands and its end are skipped, but the debug
        // group is still popped, so pushes and pops stay paired.
        const bool usable = pass.kind != PassKind::render || beginRenderPass(pass.renderPass);
        if (usable) {
            for (const auto& command : pass.commands) run(command, buffer, window);
            if (pass.kind == PassKind::render) endRenderPass(pass.renderPass);
        }
        if (passTimer_) {
            glFinish();
            passTimer_(passName(pass), monotonicNow() - passStart);
        }
        glPopDebugGroup();
    }
    unbindResources();
    // GPU writes into persistently mapped buffers must reach the CPU's view
    // before the fence that completes this buffer.
    glMemoryBarrier(GL_CLIENT_MAPPED_BUFFER_BARRIER_BIT);
    // On a software rasteriser the barrier just issued has waited for all queued drawing, stores
    // included, so the next command buffer starts with none outstanding.
    drawnMemoryStores_ = false;
}

// Turns one recorded command into GL calls. A handler that binds a resource must raise the
// matching count in bound_, or unbindResources() would leave the slot filled for the next pass.
void GlCommandExecutor::run(const Command& command, const CommandBuffer& buffer, SDL_Window* window)
{
    std::visit(
        Overloaded{
            [&](const command::SetRenderPipeline& c) { applyRenderPipeline(*c.pipeline); },
            [&](const command::SetComputePipeline& c) { useProgram(glProgram(*c.pipeline)); },
            [&](const command::SetVertexBuffer& c) {
                auto& binding = vertexBindings_[c.index];
                // A missing buffer is kept as 0, which empties the slot at the next draw and stops
                // applyVertexLayout() from marking it dirty again.
                binding.buffer = c.buffer ? glName(*c.buffer) : 0;
                binding.offset = c.offset;
                binding.dirty = vertexBindingsDirty_ = true;
            },
            [&](const command::SetUniformBuffer& c) {
                bound_.uniformBlocks = std::max(bound_.uniformBlocks, c.index + 1);
                if (!c.buffer) return glBindBufferBase(GL_UNIFORM_BUFFER, c.index, 0);
                // Size 0 means the rest of the buffer: length 256 with offset 64 gives 192. The
                // min() keeps the unsigned subtraction from wrapping when the offset lies past the
                // end.
                const size_t size = c.size ? c.size : c.buffer->length() - std::min(c.offset, c.buffer->length());
                glBindBufferRange(GL_UNIFORM_BUFFER, c.index, glName(*c.buffer), GLintptr(c.offset), GLsizeiptr(size));
            },
            [&](const command::SetStorageBuffer& c) {
                bound_.storageBlocks = std::max(bound_.storageBlocks, c.index + 1);
                if (!c.buffer) return glBindBufferBase(GL_SHADER_STORAGE_BUFFER, c.index, 0);
                const size_t size = c.size ? c.size : c.buffer->length() - std::min(c.offset, c.buffer->length());
                glBindBufferRange(GL_SHADER_STORAGE_BUFFER, c.index, glName(*c.buffer), GLintptr(c.offset), GLsizeiptr(size));
            },
            [&](const command::SetBytes& c) {
                // GL rejects an empty range, so the slot keeps what it had before.
                if (c.size == 0) return;
                if (c.storage) {
                    bound_.storageBlocks = std::max(bound_.storageBlocks, c.index + 1);
                    glBindBufferRange(GL_SHADER_STORAGE_BUFFER, c.index, bytesBuffer_, GLintptr(c.arenaOffset), GLsizeiptr(c.size));
                } else {
                    bound_.uniformBlocks = std::max(bound_.uniformBlocks, c.index + 1);
                    glBindBufferRange(GL_UNIFORM_BUFFER, c.index, bytesBuffer_, GLintptr(c.arenaOffset), GLsizeiptr(c.size));
                }
            },
            [&](const command::SetTexture& c) {
                bound_.textures = std::max(bound_.textures, c.index + 1);
                glBindTextureUnit(c.index, c.texture ? glName(*c.texture) : 0);
            },
            [&](const command::SetSampler& c) {
                bound_.samplers = std::max(bound_.samplers, c.index + 1);
                // Sampler 0 makes the unit fall back to the texture's own sampling parameters.
                glBindSampler(c.index, c.sampler ? glName(*c.sampler) : 0);
            },
            [&](const command::SetImage& c) {
                bound_.images = std::max(bound_.images, c.index + 1);
                const GLenum access = c.access == ImageAccess::read ? GL_READ_ONLY
                                      : c.access == ImageAccess::write ? GL_WRITE_ONLY : GL_READ_WRITE;
                // For types other than plain 2-D all layers of the level are bound, so the shader
                // selects the slice or face itself and the layer argument of 0 is ignored.
                const bool layered = c.texture->descriptor().textureType != TextureType::type2D;
                glBindImageTexture(c.index, glName(*c.texture), GLint(c.level), layered ? GL_TRUE : GL_FALSE, 0, access,
                                   glPixelFormat(c.texture->pixelFormat()).imageFormat);
            },
            [&](const command::SetViewport& c) {
                // The float call keeps fractional origins and sizes, which glViewport takes as
                // integers.
                glViewportIndexedf(0, float(c.viewport.originX), float(c.viewport.originY), float(c.viewport.width),
                                   float(c.viewport.height));
                glDepthRangef(float(c.viewport.znear), float(c.viewport.zfar));
            },
            [&](const command::SetScissor& c) {
                glEnable(GL_SCISSOR_TEST);
                glScissor(GLint(c.rect.x), GLint(c.rect.y), GLsizei(c.rect.width), GLsizei(c.rect.height));
            },
            [&](const command::SetCullMode& c) {
                if (c.mode == CullMode::none) return glDisable(GL_CULL_FACE);
                glEnable(GL_CULL_FACE);
                glCullFace(c.mode == CullMode::front ? GL_FRONT : GL_BACK);
            },
            [&](const command::SetFrontFacing& c) { glFrontFace(c.winding == Winding::clockwise ? GL_CW : GL_CCW); },
            [&](const command::SetDepthStencil& c) { applyDepthStencil(c.state ? c.state->descriptor() : DepthStencilDescriptor{}); },
            [&](const command::SetBlendColor& c) { glBlendColor(c.red, c.green, c.blue, c.alpha); },
            [&](const command::Draw& c) {
                flushVertexBuffers();
                noteMemoryStores();
                // Widened before multiplying: 65536 vertices times 65536 instances would wrap to 0
                // in 32 bits.
                handOverBeforeLargeDraw(uint64_t(c.vertexCount) * c.instanceCount);
                // The plain call where it does the same: drivers take a shorter path for it.
                if (c.instanceCount == 1 && c.baseInstance == 0)
                    glDrawArrays(glPrimitive(c.type), GLint(c.vertexStart), GLsizei(c.vertexCount));
                else
                    glDrawArraysInstancedBaseInstance(glPrimitive(c.type), GLint(c.vertexStart), GLsizei(c.vertexCount),
                                                      GLsizei(c.instanceCount), c.baseInstance);
            },
            [&](const command::DrawIndexed& c) {
                flushVertexBuffers();
                noteMemoryStores();
                // Indexed draws count as well, so a large plain draw after this one still triggers
                // the flush.
                ++drawsInPass_;
                // The index buffer is part of the vertex array's state and carries over from draw
                // to draw, so it is attached only when it changes.
                if (elementBuffer_ != glName(*c.indexBuffer)) {
                    elementBuffer_ = glName(*c.indexBuffer);
                    glVertexArrayElementBuffer(vertexArray_, elementBuffer_);
                }
                // With an index buffer attached, GL reads the pointer argument as a byte offset
                // into it, hence the cast. baseVertex is added to each index: index 3 with a base
                // of 100 fetches vertex 103.
                glDrawElementsInstancedBaseVertexBaseInstance(
                    glPrimitive(c.type), GLsizei(c.indexCount), c.indexType == IndexType::uint16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                    reinterpret_cast<const void*>(c.indexOffset), GLsizei(c.instanceCount), c.baseVertex, c.baseInstance);
            },
            [&](const command::Dispatch& c) { glDispatchCompute(c.groupsX, c.groupsY, c.groupsZ); },
            [&](const command::MemoryBarrier& c) {
                // A software rasteriser has finished a dispatch when the call
                // returns, and its barrier waits for all drawing queued so far:
                // it is kept for the stores of draws only.
                if (softwareRasterizer_ && !drawnMemoryStores_) return;
                if (const GLbitfield bits = glBarrierBits(c.barriers)) glMemoryBarrier(bits);
                drawnMemoryStores_ = false;
            },
            [&](const command::CopyBufferToBuffer& c) {
                glCopyNamedBufferSubData(glName(*c.source), glName(*c.destination), GLintptr(c.sourceOffset),
                                         GLintptr(c.destinationOffset), GLsizeiptr(c.size));
            },
            [&](const command::CopyTextureToTexture& c) {
                auto target = [](const Texture& t) { return GLenum(glTextureTarget(t.descriptor().textureType)); };
                glCopyImageSubData(glName(*c.source), target(*c.source), GLint(c.sourceLevel), GLint(c.sourceOrigin.x),
                                   GLint(c.sourceOrigin.y), GLint(c.sourceOrigin.z), glName(*c.destination),
                                   target(*c.destination), GLint(c.destinationLevel), GLint(c.destinationOrigin.x),
                                   GLint(c.destinationOrigin.y), GLint(c.destinationOrigin.z), GLsizei(c.size.width),
                                   GLsizei(c.size.height), GLsizei(c.size.depth));
            },
            [&](const command::CopyTextureToBuffer& c) {
                const auto& info = pixelFormatInfo(c.source->pixelFormat());
                const auto& glFormat = glPixelFormat(c.source->pixelFormat());
                // While a pack buffer is bound, the pixels are written into it and the last
                // argument of the read is a byte offset, not an address.
                glBindBuffer(GL_PIXEL_PACK_BUFFER, glName(*c.destination));
                // GL counts this in pixels: 1024 bytes per row at 4 bytes per pixel give 256. The
                // division drops a remainder, so bytesPerRow has to be a multiple of the pixel
                // size.
                glPixelStorei(GL_PACK_ROW_LENGTH, GLint(c.bytesPerRow / info.bytesPerPixel));
                const size_t available = c.destination->length() - c.offset;
                glGetTextureSubImage(glName(*c.source), GLint(c.level), GLint(c.region.origin.x), GLint(c.region.origin.y),
                                     GLint(c.region.origin.z), GLsizei(c.region.size.width), GLsizei(c.region.size.height),
                                     GLsizei(c.region.size.depth), glFormat.clientFormat, glFormat.clientType, GLsizei(available),
                                     reinterpret_cast<void*>(c.offset));
                // Row length and pack buffer are context state. Left set, they would misplace or
                // redirect a later read-back that expects tightly packed rows in client memory.
                glPixelStorei(GL_PACK_ROW_LENGTH, 0);
                glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
            },
            [&](const command::FillBuffer& c) {
                // A one-byte format repeats the value at any offset and length, without alignment
                // to a larger element.
                glClearNamedBufferSubData(glName(*c.buffer), GL_R8UI, GLintptr(c.offset), GLsizeiptr(c.size), GL_RED_INTEGER,
                                          GL_UNSIGNED_BYTE, &c.value);
            },
            [&](const command::GenerateMipmaps& c) { glGenerateTextureMipmap(glName(*c.texture)); },
            [&](const command::Present& c) {
                // A drawable brings its own window; the window given to execute() serves a bare
                // texture, which is not shown when there is none.
                if (c.drawable) {
                    presentDrawable(*c.drawable);
                    return;
                }
                if (!window) return;
                const uint32_t source = readFramebuffer(*c.texture, 0);
                if (source == 0) return;
                int width = 0, height = 0;
                SDL_GL_GetDrawableSize(window, &width, &height);
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
                // Keeps the cache in step with GL, so endRenderPass() does not take the earlier
                // framebuffer for the bound one.
                currentFramebuffer_ = 0;
                // Texture rows run top-down, the window's bottom-up.
                glBlitNamedFramebuffer(source, 0, 0, 0, GLint(c.texture->width()), GLint(c.texture->height()), 0, height,
                                       width, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
                SDL_GL_SwapWindow(window);
            },
        },
        command);
    (void)buffer;
}

// Stretches a drawable's texture over its whole window and swaps. Both paths call markPresented(),
// so the presented handlers run even when nothing could be shown.
void GlCommandExecutor::presentDrawable(Drawable& drawable)
{
    const Texture& texture = *drawable.texture();
    const uint32_t source = readFramebuffer(texture, 0);
    // A missing bind callback fails just like one that returns false. This path calls neither
    // restore nor swapped, so a bind that fails must leave nothing to undo.
    if (source == 0 || !drawable.window() || !windowBinding_.bind || !windowBinding_.bind(drawable.window())) {
        // Nothing reached the window, yet whoever waits on the presentation must hear of it.
        drawable.markPresented(monotonicNow());
        return;
    }
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(drawable.window(), &width, &height);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    currentFramebuffer_ = 0;
    // The drawable holds sRGB-encoded bytes and the window takes them as they are.
    glDisable(GL_FRAMEBUFFER_SRGB);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Texture rows run top-down, the window's bottom-up.
    glBlitNamedFramebuffer(source, 0, 0, 0, GLint(texture.width()), GLint(texture.height()), 0, height, width, 0,
                           GL_COLOR_BUFFER_BIT, GL_LINEAR);
    // The switch was changed without encodeSrgbWrites(), so it has to be on again here for
    // srgbWritesOff_ to stay true to GL; endRenderPass() leaves encoding on before a present that
    // follows its pass.
    glEnable(GL_FRAMEBUFFER_SRGB);
    // Set before each swap, because drawables may carry different intervals.
    SDL_GL_SetSwapInterval(drawable.swapInterval());
    SDL_GL_SwapWindow(drawable.window());
    // Read before restore() and the handlers, so the time they take does not make the frame look
    // late.
    const double presentedTime = monotonicNow();
    if (windowBinding_.restore) windowBinding_.restore();
    drawable.markPresented(presentedTime);
    if (windowBinding_.swapped) windowBinding_.swapped(drawable, presentedTime);
}

} // namespace velorama::gpu
