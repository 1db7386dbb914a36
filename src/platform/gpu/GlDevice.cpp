/*
 * Implements the GPU device on OpenGL 4.5 through SDL. One render context belongs to the render
 * thread, and a pool of worker contexts shares its objects, so other threads can make buffers,
 * textures, samplers and pipelines through withContext. Command buffers run in execute, which
 * returns a FenceRecord as an opaque fence; the caller waits on it, reads its report and gives it
 * back to releaseFence for reuse. Resources share a release queue, which drainReleases empties
 * while the render context is current. The create functions must succeed before anything else here
 * can run, and releaseRenderThread and adoptRenderThread move the render context between threads.
 */
#include "platform/gpu/GlDevice.h"

#include "platform/Clock.h"
#include "platform/EnvironmentSwitch.h"
#include "platform/Logger.h"
#include "platform/gpu/AstcDecoder.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/GlCommandExecutor.h"
#include "platform/gpu/GlResources.h"
#include "platform/gpu/PipelineArchive.h"
#include "platform/gpu/ReleaseQueue.h"
#include "platform/gpu/SoftwareRasterizer.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace velorama::gpu {

namespace {

// The logger is built on the first call, and the language makes that initialisation safe when
// several threads log at once.
const Logger& log()
{
    static const Logger logger("gpu");
    return logger;
}

bool debugRequested() { return environmentSwitch("VELORAMA_GL_DEBUG"); }

// SDL keeps these attributes as global state and reads them when a window or context is created.
// They therefore have to be set before either is made, and a later change does not reach existing
// ones.
void setContextAttributes()
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, debugRequested() ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Asks for no depth bits in the window's own framebuffer.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
}

// GL calls this for its debug messages. Only errors of any severity and high-severity messages of
// any type reach the log; the rest are dropped to keep it readable.
void GLAPIENTRY onDebugMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei length, const GLchar* message, const void*)
{
    if (type != GL_DEBUG_TYPE_ERROR && severity != GL_DEBUG_SEVERITY_HIGH) return;
    // A negative length means the message ends in a zero byte, so its size is measured; otherwise
    // the given length counts.
    log().error("GL: " + std::string(message, length < 0 ? std::strlen(message) : size_t(length)));
}

// The state every context of the device starts with.
void prepareContext()
{
    // Puts the origin of window space at the upper left and maps clip depth to 0..1 instead of
    // GL's default -1..1. Projection matrices and shaders have to follow the same convention, so
    // every context gets it.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // Writes to sRGB attachments are encoded by GL from the start; the executor switches this off
    // and on for single pipelines.
    glEnable(GL_FRAMEBUFFER_SRGB);
    // Point sprites take their size from gl_PointSize, as worlds expect.
    glEnable(GL_PROGRAM_POINT_SIZE);
    // Rows in client memory are tightly packed. With GL's default alignment of 4, a row of three
    // one-byte pixels would take 4 bytes instead of 3, and readPixels, which sizes its buffer
    // without padding, would be overrun.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (debugRequested()) {
        glEnable(GL_DEBUG_OUTPUT);
        // Synchronous output runs the callback inside the GL call that caused the message, on the
        // same thread, so a breakpoint there shows the caller.
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(onDebugMessage, nullptr);
    }
}

// The switch has no default, so a compiler can warn when a mode is added. The return after it
// catches values outside the enumeration.
GLint addressMode(SamplerAddressMode mode)
{
    switch (mode) {
    case SamplerAddressMode::clampToEdge: return GL_CLAMP_TO_EDGE;
    case SamplerAddressMode::mirrorClampToEdge: return GL_MIRROR_CLAMP_TO_EDGE;
    case SamplerAddressMode::repeat: return GL_REPEAT;
    case SamplerAddressMode::mirrorRepeat: return GL_MIRRORED_REPEAT;
    // Reads zero only together with the transparent black border colour that makeSamplerState sets
    // on the sampler.
    case SamplerAddressMode::clampToZero: return GL_CLAMP_TO_BORDER;
    }
    return GL_CLAMP_TO_EDGE;
}

// GL folds the filter within a level and the one between levels into a single value. In GL's names
// the first word is the filter within a level: linear min with nearest mip gives
// GL_LINEAR_MIPMAP_NEAREST.
GLint minFilter(SamplerMinMagFilter min, SamplerMipFilter mip)
{
    const bool linear = min == SamplerMinMagFilter::linear;
    switch (mip) {
    case SamplerMipFilter::notMipmapped: return linear ? GL_LINEAR : GL_NEAREST;
    case SamplerMipFilter::nearest: return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    case SamplerMipFilter::linear: return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    }
    return GL_LINEAR;
}

GLenum glStage(ShaderStage stage)
{
    switch (stage) {
    case ShaderStage::vertex: return GL_VERTEX_SHADER;
    case ShaderStage::fragment: return GL_FRAGMENT_SHADER;
    case ShaderStage::compute: return GL_COMPUTE_SHADER;
    }
    return GL_VERTEX_SHADER;
}

void label(GLenum identifier, GLuint name, const std::string& text)
{
    // Name 0 is no object and an empty text carries nothing, so both are skipped rather than
    // raising a GL error or clearing a label.
    if (!text.empty() && name != 0) glObjectLabel(identifier, name, GLsizei(text.size()), text.data());
}

std::string shaderLog(GLuint shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The length GL reports includes the closing zero and is 0 when there is no log. At least one
    // byte is kept, so GL always has room for its zero.
    std::string text(size_t(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, GLsizei(text.size()), nullptr, text.data());
    // Cuts the text at the zero byte, so it can be joined into an error message without a stray
    // terminator.
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::string programLog(GLuint program)
{
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string text(size_t(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, GLsizei(text.size()), nullptr, text.data());
    text.resize(std::strlen(text.c_str()));
    return text;
}

// The program together with where it came from: loaded from an archive or compiled here. The
// pipeline state is given both.
struct LinkedProgram {
    GLuint program = 0;
    PipelineOrigin origin = PipelineOrigin::compiled;
};

// Links the stages, taking the binary from the first archive when it holds one and
// storing the freshly linked binary there otherwise.
LinkedProgram linkProgram(const std::vector<const ShaderFunction*>& stages, const std::string& name,
                          const std::vector<std::shared_ptr<PipelineArchive>>& archives)
{
    // Null entries are skipped and only the first real archive is used, for loading as well as
    // storing; later ones are not searched.
    const PipelineArchive* archive = nullptr;
    for (const auto& a : archives)
        if (a) {
            archive = a.get();
            break;
        }
    std::string key;
    if (archive) {
        std::vector<std::string> digests;
        // The key is built from the digests in stage order, so the vertex digest comes before the
        // fragment digest. A changed shader leads to another key and misses the old binary.
        for (const auto* stage : stages) digests.push_back(stage->digest());
        key = archive->keyFor(digests);
        if (auto binary = archive->load(key)) {
            const GLuint program = glCreateProgram();
            glProgramBinary(program, binary->format, binary->bytes.data(), GLsizei(binary->bytes.size()));
            GLint linked = GL_FALSE;
            // A refused binary shows up as a failed link status, not as an exception. Without this
            // check an unusable program would be returned.
            glGetProgramiv(program, GL_LINK_STATUS, &linked);
            if (linked) return {program, PipelineOrigin::archive};
            // The driver refused its own binary (an update it does not admit to): compile afresh.
            glDeleteProgram(program);
            // Drops the refused entry, so that the binary linked below takes its place under the
            // same key.
            archive->remove(key);
        }
    }

    std::vector<GLuint> shaders;
    // Deletes all shaders made so far. It captures the vector by reference, so a failure at the
    // second stage also frees the first.
    auto dropShaders = [&] {
        for (GLuint s : shaders) glDeleteShader(s);
    };
    for (const auto* stage : stages) {
        const GLuint shader = glCreateShader(glStage(stage->stage()));
        const GLchar* text = stage->source().c_str();
        // The length is passed explicitly, so the source is not read up to a zero byte.
        const GLint length = GLint(stage->source().size());
        glShaderSource(shader, 1, &text, &length);
        glCompileShader(shader);
        // Recorded before the compile status is checked, so that dropShaders also deletes the
        // shader that failed.
        shaders.push_back(shader);
        GLint compiled = GL_FALSE;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        if (!compiled) {
            // The message is built first because the log lives in the shader object, which
            // dropShaders deletes.
            const std::string message = "The shader " + stage->name() + " failed to compile: " + shaderLog(shader);
            dropShaders();
            throw ShaderCompileError(message);
        }
    }
    const GLuint program = glCreateProgram();
    // The hint has to be set before linking to have an effect on the binary that is fetched
    // afterwards.
    if (archive) glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    for (GLuint s : shaders) glAttachShader(program, s);
    glLinkProgram(program);
    // A shader marked for deletion lives on while it is attached to a program. Detaching first
    // lets dropShaders really free it; the linked program no longer needs it.
    for (GLuint s : shaders) glDetachShader(program, s);
    dropShaders();
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        // As with the shaders, the log is read before the object that holds it is deleted.
        const std::string message = "The pipeline " + name + " failed to link: " + programLog(program);
        glDeleteProgram(program);
        throw ShaderCompileError(message);
    }
    if (archive) {
        GLint length = 0;
        glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
        // A length of 0 means the driver offers no binary for this program, and one above the
        // archive's limit is not stored. Either way the program itself is still returned and
        // works; it is just compiled again next time.
        if (length > 0 && size_t(length) <= PipelineArchive::maximumBinaryBytes) {
            PipelineArchive::Binary binary;
            binary.bytes.resize(size_t(length));
            GLenum format = 0;
            glGetProgramBinary(program, length, nullptr, &format, binary.bytes.data());
            // The format has to be stored with the bytes, since glProgramBinary needs the same
            // value to load them again.
            binary.format = format;
            archive->store(key, binary);
        }
    }
    return {program, PipelineOrigin::compiled};
}

} // namespace

// What a fence stands for: the GL sync object, the two timestamp queries around
// the command buffer and the error it ran into. Records are reused.
struct FenceRecord {
    // Set by execute and null while the record lies among the spare ones. It is deleted only with
    // the render context current.
    GLsync sync = nullptr;
    // Start and end query, made once with the record and kept through its reuse. They stay 0 on
    // devices without timestamps, which executionReport checks.
    GLuint queries[2] = {0, 0};
    double clockStart = 0, clockEnd = 0;   // monotonic seconds, where the GPU is this thread's own
    std::string error;
};

// One context of the pool with the hidden window that gives it a surface. Both are null until
// makeImpl fills them.
struct WorkerContext {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
};

// Everything behind the device: the contexts, the worker pool, fence records and the executor. The
// mutexes guard only the free list of workers and the abandoned fences; the rest relies on being
// used on the render thread or staying unchanged after makeImpl.
struct GlDevice::Impl {
    SDL_Window* window = nullptr;       // the render context's surface
    bool ownsWindow = false;
    SDL_GLContext context = nullptr;
    std::vector<WorkerContext> workers;
    std::vector<size_t> freeWorkers;    // indices into workers, guarded by workerMutex
    // Signalled when a worker index goes back to freeWorkers, waking one thread that waits in
    // withContext.
    std::condition_variable workerFreed;
    std::function<void()> workerHook;
    std::function<void(const Drawable&, double)> swapObserver;
    // Atomic because any thread may compare itself with it while releaseRenderThread or
    // adoptRenderThread changes it. A default id matches no running thread.
    std::atomic<std::thread::id> renderThread;
    std::mutex workerMutex;
    std::vector<std::unique_ptr<FenceRecord>> spareFences;   // render thread only
    // Guards abandonedFences between the threads that release fences and the render thread that
    // collects them.
    std::mutex abandonedMutex;
    std::vector<std::unique_ptr<FenceRecord>> abandonedFences;   // released on other threads
    // Lets drainReleases skip the mutex in the common case where no other thread has released a
    // fence.
    std::atomic<bool> hasAbandonedFences{false};
    double timestampOffset = 0;         // monotonic seconds minus GPU timestamp seconds
    // Far enough in the past that the first call of calibrateTimestamps measures at once.
    double lastCalibration = -1e9;
    bool timestamps = false;
    bool clockTimes = false;            // a software rasteriser is timed by the monotonic clock
    // Passed to every resource the device makes; drainReleases takes its entries and has the
    // executor free the GL objects.
    std::shared_ptr<ReleaseQueue> releases = std::make_shared<ReleaseQueue>();
    std::unique_ptr<GlCommandExecutor> executor;
    std::string renderer;
    std::string driverIdentity;
    // How many program binary formats the driver knows; at 0 makePipelineArchive returns null.
    GLint binaryFormats = 0;
    bool anisotropy = false;
    // True when the driver lacks the ASTC extension or the options of createHeadless ask for it.
    // Texture storage and uploads both depend on it, so it must not change once textures exist.
    bool astcOnCpu = false;

    bool onRenderThread() const { return std::this_thread::get_id() == renderThread.load(); }

    // Other code on the thread may have bound another context, so this is checked before GL work.
    // The comparison saves a costly bind when nothing has changed.
    void makeRenderCurrent()
    {
        if (SDL_GL_GetCurrentContext() != context) SDL_GL_MakeCurrent(window, context);
    }

    // Needs the render context current; its callers see to that first. It frees what the resources
    // have queued and turns fences released on other threads into spare records.
    void drainReleases()
    {
        auto entries = releases->take();
        if (!entries.empty()) executor->release(entries);
        // The relaxed read is enough: the list itself is read under the mutex, and a flag seen too
        // late only leaves the records to the next drain.
        if (hasAbandonedFences.load(std::memory_order_relaxed)) {
            std::lock_guard lock(abandonedMutex);
            for (auto& record : abandonedFences) {
                glDeleteSync(record->sync);
                // The queries stay with the record, so reusing it costs no new query objects.
                record->sync = nullptr;
                spareFences.push_back(std::move(record));
            }
            abandonedFences.clear();
            hasAbandonedFences = false;
        }
    }

    bool isWorkerContext(SDL_GLContext current) const
    {
        // Needs no lock, since the list of workers is filled in makeImpl and not changed while the
        // device is in use.
        for (const auto& worker : workers)
            if (worker.context == current) return true;
        return false;
    }

    // Runs GL work on a context of the share group: the render context on the
    // render thread, otherwise one of the worker contexts. Each worker is borrowed
    // by one thread at a time, so different threads compile at the same time, and
    // is finished before it is handed back so other contexts see complete objects.
    template <class F> auto withContext(F&& work) -> decltype(work())
    {
        if (onRenderThread()) {
            makeRenderCurrent();
            return work();
        }
        SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
        // Nested calls stay on the worker they already hold. Borrowing a second one could wait for
        // ever once every worker is taken by threads doing the same.
        if (previousContext && isWorkerContext(previousContext)) return work();   // already inside a worker call
        SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
        size_t index = 0;
        {
            std::unique_lock lock(workerMutex);
            // Blocks while all workers are lent out. The predicate is tested again after each
            // wake-up, so a spurious one does no harm.
            workerFreed.wait(lock, [&] { return !freeWorkers.empty(); });
            index = freeWorkers.back();
            freeWorkers.pop_back();
        }
        // Returns the worker on every way out, also when the work throws. Destructor order
        // matters: finish the GL work, unbind the context, then put the index back.
        struct Restore {
            Impl& impl;
            size_t index;
            SDL_Window* window;
            SDL_GLContext context;
            bool current = false;
            ~Restore()
            {
                // Stays false when the worker context could not be bound; then there is nothing to
                // finish or unbind and only the index goes back.
                if (current) {
                    glFinish();
                    // Gives the thread back the context it had before. Without one, the worker
                    // context is unbound, because a context left current here could not be made
                    // current by the next borrower.
                    if (context) SDL_GL_MakeCurrent(window, context);
                    else SDL_GL_MakeCurrent(impl.workers[index].window, nullptr);
                }
                {
                    std::lock_guard lock(impl.workerMutex);
                    impl.freeWorkers.push_back(index);
                }
                // Sent after the lock is gone, so the woken thread does not run straight into a
                // held mutex.
                impl.workerFreed.notify_one();
            }
        } restore{*this, index, previousWindow, previousContext};
        if (SDL_GL_MakeCurrent(workers[index].window, workers[index].context) != 0)
            throw GpuError(std::string("The GPU's worker context is unavailable: ") + SDL_GetError());
        restore.current = true;
        // Runs on each borrow, on the borrowing thread with the worker context current, but not
        // for nested calls or on the render thread.
        if (workerHook) workerHook();
        return work();
    }

    // GPU timestamps count from an unspecified zero; the offset to the monotonic
    // clock is measured again every second so drift stays far below a frame.
    void calibrateTimestamps(double now)
    {
        if (!timestamps || now - lastCalibration < 1.0) return;
        GLint64 gpu = 0;
        const double before = monotonicNow();
        glGetInteger64v(GL_TIMESTAMP, &gpu);
        const double after = monotonicNow();
        // Takes the middle of the two clock readings as the moment of the GPU's reading. With
        // 10.000 s before, 10.002 s after and a GPU time of 4,000,000,000 ns the offset is 10.001
        // - 4 = 6.001 s.
        timestampOffset = (before + after) * 0.5 - double(gpu) * 1e-9;
        lastCalibration = after;
    }

    ~Impl()
    {
        // GL objects can only be deleted with a context current, so the queue, the executor and
        // the queries go before the contexts. The drain comes before the reset because it uses the
        // executor.
        if (context) {
            makeRenderCurrent();
            drainReleases();
            executor.reset();
            // Records without timestamps hold zeros, which glDeleteQueries ignores.
            for (auto& record : spareFences) glDeleteQueries(2, record->queries);
        }
        for (auto& worker : workers) {
            if (worker.context) SDL_GL_DeleteContext(worker.context);
            if (worker.window) SDL_DestroyWindow(worker.window);
        }
        if (context) SDL_GL_DeleteContext(context);
        // A window handed in through createForWindow belongs to the caller and stays open.
        if (ownsWindow && window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

// Has to run before the caller creates the window for createForWindow, since SDL chooses the
// window's pixel format from these attributes at creation.
void GlDevice::prepareWindowAttributes() { setContextAttributes(); }

// One worker per hardware thread, but between 2 and 8: 16 threads give 8, and an unknown count,
// reported as 0, gives 2.
uint32_t GlDevice::workerContextCount() { return std::clamp(std::thread::hardware_concurrency(), 2u, 8u); }

namespace {

// Reads the limits of the current context, so it runs after makeImpl, which leaves the render
// context current. Values are cut to what the engine's own arrays and constants allow.
DeviceLimits queryLimits()
{
    DeviceLimits limits;
    auto get = [](GLenum what) {
        GLint v = 0;
        glGetIntegerv(what, &v);
        return uint32_t(std::max(v, 0));
    };
    limits.maxColorAttachments = std::min<uint32_t>(get(GL_MAX_COLOR_ATTACHMENTS), maxColorAttachments);
    limits.maxVertexAttributes = std::min<uint32_t>(get(GL_MAX_VERTEX_ATTRIBS), maxVertexAttributes);
    // Callers divide or round by the alignments, so they are kept at 1 or more.
    limits.uniformBufferOffsetAlignment = std::max<uint32_t>(get(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT), 1);
    limits.storageBufferOffsetAlignment = std::max<uint32_t>(get(GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT), 1);
    limits.maxComputeInvocations = get(GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS);
    limits.maxTextureSize = get(GL_MAX_TEXTURE_SIZE);
    // The highest count that colour textures, depth textures and framebuffers all support, at most
    // 8 and at least 1. Limits of 32, 16 and 32 give 8.
    limits.maxSampleCount = std::max(1u, std::min({get(GL_MAX_COLOR_TEXTURE_SAMPLES), get(GL_MAX_DEPTH_TEXTURE_SAMPLES),
                                                   get(GL_MAX_SAMPLES), 8u}));
    limits.samplersSkipSrgbDecode = epoxy_has_gl_extension("GL_EXT_texture_sRGB_decode");
    return limits;
}

std::unique_ptr<GlDevice::Impl> makeImpl(SDL_Window* window, bool ownsWindow)
{
    auto impl = std::make_unique<GlDevice::Impl>();
    impl->window = window;
    impl->ownsWindow = ownsWindow;
    impl->renderThread = std::this_thread::get_id();
    // Keeps the render context from sharing with a context that happens to be current on this
    // thread.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    impl->context = SDL_GL_CreateContext(window);
    if (!impl->context) throw GpuError(std::string("No OpenGL 4.5 core context: ") + SDL_GetError());
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Joins the version into one number for comparison: 4.5 becomes 45 and 4.3 becomes 43, which
    // is refused.
    if (major * 10 + minor < 45) throw GpuError("The GPU offers OpenGL " + std::to_string(major) + "." + std::to_string(minor) + ", not 4.5");
    prepareContext();

    // The worker contexts share objects with the render context. Each needs a
    // surface of its own: one surface cannot be current on two threads at once.
    const uint32_t workerCount = GlDevice::workerContextCount();
    for (uint32_t i = 0; i < workerCount; ++i) {
        WorkerContext worker;
        worker.window = SDL_CreateWindow("velorama-gpu-worker", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!worker.window) throw GpuError(std::string("No window for the GPU's worker context: ") + SDL_GetError());
        // A new context shares with the one that is current at its creation. The end of the
        // previous round left none current, so the render context is bound again each time.
        SDL_GL_MakeCurrent(window, impl->context);
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
        worker.context = SDL_GL_CreateContext(worker.window);
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
        if (!worker.context) {
            // The window is not in the workers list yet, so the destructor of Impl would not find
            // it.
            SDL_DestroyWindow(worker.window);
            throw GpuError(std::string("No shared OpenGL context: ") + SDL_GetError());
        }
        impl->workers.push_back(worker);
        impl->freeWorkers.push_back(i);
        // Creating a context also makes it current, so this sets the state of the new worker.
        // Context state is not shared, only objects are.
        prepareContext();
        // Unbinds the worker from this thread; otherwise no other thread could make it current.
        SDL_GL_MakeCurrent(worker.window, nullptr);
    }
    SDL_GL_MakeCurrent(window, impl->context);

    auto text = [](GLenum what) {
        const auto* s = reinterpret_cast<const char*>(glGetString(what));
        // glGetString returns null on failure, from which a string must not be built.
        return std::string(s ? s : "");
    };
    impl->renderer = text(GL_RENDERER);
    // Identifies the driver for the pipeline archive, so binaries made by another vendor, renderer
    // or version can be told apart.
    impl->driverIdentity = text(GL_VENDOR) + " | " + impl->renderer + " | " + text(GL_VERSION);
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &impl->binaryFormats);
    impl->anisotropy = epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic") ||
                       epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic");
    GLint timestampBits = 0;
    glGetQueryiv(GL_TIMESTAMP, GL_QUERY_COUNTER_BITS, &timestampBits);
    // A software rasteriser runs each timestamp query as a piece of work of
    // its own: the one after a buffer's last command costs its threads another
    // round of waking and waiting, and the next buffer's first barrier waits
    // for it (about 0.5 ms a frame on llvmpipe). Its work runs on the CPU and
    // is done when the executor returns, so the monotonic clock times it.
    const bool software = isSoftwareRasterizer(impl->renderer);
    // Queries with zero counter bits carry no time. At most one of timestamps and clockTimes is
    // true; with neither, reports leave the times at their defaults.
    impl->timestamps = timestampBits > 0 && !software;
    impl->clockTimes = software;
    impl->calibrateTimestamps(monotonicNow());
    impl->astcOnCpu = !epoxy_has_gl_extension("GL_KHR_texture_compression_astc_ldr");
    impl->executor = std::make_unique<GlCommandExecutor>(software);
    // The callbacks keep a plain pointer. That holds because the executor that stores them is
    // owned by this Impl and destroyed with it.
    GlDevice::Impl* raw = impl.get();
    impl->executor->setWindowBinding({
        [raw](SDL_Window* target) { return SDL_GL_MakeCurrent(target, raw->context) == 0; },
        [raw] { SDL_GL_MakeCurrent(raw->window, raw->context); },
        [raw](const Drawable& drawable, double presentedTime) {
            // Looked up at each swap, so an observer set or replaced after creation takes effect
            // without a new binding.
            if (raw->swapObserver) raw->swapObserver(drawable, presentedTime);
        },
    });
    return impl;
}

} // namespace

std::unique_ptr<GlDevice> GlDevice::createHeadless()
{
    return createHeadless(Options{});
}

std::unique_ptr<GlDevice> GlDevice::createHeadless(const Options& options)
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw GpuError(std::string("No video subsystem: ") + SDL_GetError());
    setContextAttributes();
    SDL_Window* window = SDL_CreateWindow("velorama-gpu", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) {
        const std::string error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw GpuError("No window for a headless GPU context: " + error);
    }
    std::unique_ptr<Impl> impl;
    try {
        impl = makeImpl(window, true);
    } catch (...) {
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw;
    }
    // The option can force decoding on the CPU but cannot switch it off where the driver has no
    // ASTC support. It is applied before the device exists, hence before its first texture.
    impl->astcOnCpu = impl->astcOnCpu || options.decodeAstcOnCpu;
    const DeviceLimits limits = queryLimits();
    return std::unique_ptr<GlDevice>(new GlDevice(std::move(impl), limits));
}

std::unique_ptr<GlDevice> GlDevice::createForWindow(SDL_Window* window)
{
    if (!window) throw GpuError("No window to draw into");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw GpuError(std::string("No video subsystem: ") + SDL_GetError());
    // Set again although the window already exists, because the context and the worker windows
    // made next read them too.
    setContextAttributes();
    std::unique_ptr<Impl> impl;
    try {
        impl = makeImpl(window, false);
    } catch (...) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw;
    }
    const DeviceLimits limits = queryLimits();
    return std::unique_ptr<GlDevice>(new GlDevice(std::move(impl), limits));
}

GlDevice::GlDevice(std::unique_ptr<Impl> impl, DeviceLimits limits) : Device(limits), impl_(std::move(impl)) {}

GlDevice::~GlDevice()
{
    // A compile still running on a worker context uses the contexts and the
    // driver that go with the device.
    closeHolds();
}

std::string GlDevice::name() const { return impl_->renderer; }
bool GlDevice::isRenderThread() const { return impl_->onRenderThread(); }
const std::string& GlDevice::driverIdentity() const { return impl_->driverIdentity; }

Size3 GlDevice::drawableSize() const
{
    // A headless device has only its hidden 1 x 1 window, so it reports no drawable. A window's
    // size is in pixels, which on scaled displays differs from its size in window units.
    if (impl_->ownsWindow) return Size3{0, 0, 0};
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(impl_->window, &width, &height);
    return Size3{uint32_t(std::max(width, 0)), uint32_t(std::max(height, 0)), 1};
}

std::shared_ptr<Buffer> GlDevice::makeBuffer(size_t length, StorageMode mode, const void* bytes, std::string label)
{
    if (length == 0) throw GpuError("A buffer needs a length");
    return impl_->withContext([&] {
        // Clears errors left by earlier calls on this context, so that the check below speaks only
        // for this buffer.
        while (glGetError() != GL_NO_ERROR) {
        }
        GLuint name = 0;
        glCreateBuffers(1, &name);
        void* mapped = nullptr;
        if (mode == StorageMode::shared) {
            // Persistent and coherent: the pointer stays valid while the GPU uses the buffer, and
            // writes become visible without explicit flushes. The same flags must be in the
            // storage and in the mapping.
            const GLbitfield access = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
            glNamedBufferStorage(name, GLsizeiptr(length), bytes, access | GL_DYNAMIC_STORAGE_BIT);
            mapped = glMapNamedBufferRange(name, 0, GLsizeiptr(length), access);
        } else {
            // Buffers without a mapping are filled through glNamedBufferSubData in writeBuffer,
            // which immutable storage allows only with this flag.
            glNamedBufferStorage(name, GLsizeiptr(length), bytes, GL_DYNAMIC_STORAGE_BIT);
        }
        if (glGetError() != GL_NO_ERROR || (mode == StorageMode::shared && !mapped)) {
            glDeleteBuffers(1, &name);
            throw GpuError("The GPU cannot make a buffer of " + std::to_string(length) + " bytes");
        }
        // The parameter hides the function of the same name, hence the qualifier. The text is used
        // here before the next line moves it away.
        gpu::label(GL_BUFFER, name, label);
        return std::make_shared<Buffer>(impl_->releases, name, length, mode, mapped, std::move(label));
    });
}

// The GL storage of a texture: ASTC formats are kept decoded on devices that decode them on the CPU.
static GLenum storageFormat(PixelFormat format, bool astcOnCpu)
{
    // A block edge of 0 marks a format that is not ASTC. The sRGB variant keeps its encoding, so
    // sampling still converts to linear.
    if (astcOnCpu && astcBlockEdge(format) != 0) return isAstcSrgb(format) ? GL_SRGB8_ALPHA8 : GL_RGBA8;
    return glPixelFormat(format).internalFormat;
}

bool GlDevice::decodesAstcOnCpu() const { return impl_->astcOnCpu; }

void GlDevice::replaceCompressedLevel(const Texture& texture, uint32_t level, const void* blocks, size_t size)
{
    validateCompressedLevel(texture, level, size);
    // Each level halves the size, rounding down, but never below one pixel: 300 x 5 at level 3 is
    // 37 x 1.
    const uint32_t width = std::max(1u, texture.width() >> level);
    const uint32_t height = std::max(1u, texture.height() >> level);
    if (impl_->astcOnCpu) {
        // Decoding happens before a context is borrowed, so a worker is held only for the upload.
        const auto pixels = decodeAstcBlocks(static_cast<const uint8_t*>(blocks), size, width, height,
                                             astcBlockEdge(texture.pixelFormat()), isAstcSrgb(texture.pixelFormat()));
        impl_->withContext([&] {
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glTextureSubImage2D(glName(texture), GLint(level), 0, 0, GLsizei(width), GLsizei(height), GL_RGBA,
                                GL_UNSIGNED_BYTE, pixels.data());
        });
        return;
    }
    impl_->withContext([&] {
        while (glGetError() != GL_NO_ERROR) {
        }
        // Passes the blocks as they are; format and size must match the level's storage, or GL
        // raises the error checked next.
        glCompressedTextureSubImage2D(glName(texture), GLint(level), 0, 0, GLsizei(width), GLsizei(height),
                                      glPixelFormat(texture.pixelFormat()).internalFormat, GLsizei(size), blocks);
        if (glGetError() != GL_NO_ERROR) throw GpuError("The GPU refused a compressed texture level");
    });
}

std::shared_ptr<Texture> GlDevice::makeTexture(const TextureDescriptor& d)
{
    validateTextureDescriptor(d);
    GlPixelFormat info = glPixelFormat(d.pixelFormat);
    // Replaces only the storage format, so that a texture decoded on the CPU gets the uncompressed
    // format that replaceCompressedLevel later fills.
    info.internalFormat = storageFormat(d.pixelFormat, impl_->astcOnCpu);
    // A memoryless texture becomes a renderbuffer: it can be drawn into but not sampled or
    // uploaded to, and replaceRegion and readPixels refuse it.
    if (d.storageMode == StorageMode::memoryless) {
        return impl_->withContext([&] {
            while (glGetError() != GL_NO_ERROR) {
            }
            GLuint name = 0;
            glCreateRenderbuffers(1, &name);
            // A sample count of 1 is passed as 0, GL's way to ask for storage without
            // multisampling.
            glNamedRenderbufferStorageMultisample(name, d.sampleCount > 1 ? GLsizei(d.sampleCount) : 0, info.internalFormat,
                                                  GLsizei(d.width), GLsizei(d.height));
            if (glGetError() != GL_NO_ERROR) {
                glDeleteRenderbuffers(1, &name);
                throw GpuError("The GPU cannot make a render target of " + std::to_string(d.width) + " x " +
                               std::to_string(d.height));
            }
            gpu::label(GL_RENDERBUFFER, name, d.label);
            return std::make_shared<Texture>(impl_->releases, name, d);
        });
    }
    return impl_->withContext([&] {
        while (glGetError() != GL_NO_ERROR) {
        }
        // The target is fixed when the texture is created, and the storage call chosen below must
        // suit it.
        const GLenum target = glTextureTarget(d.textureType);
        GLuint name = 0;
        glCreateTextures(target, 1, &name);
        const auto levelCount = GLsizei(d.mipmapLevelCount);
        switch (d.textureType) {
        case TextureType::type2D:
        case TextureType::typeCube:
            glTextureStorage2D(name, levelCount, info.internalFormat, GLsizei(d.width), GLsizei(d.height));
            break;
        case TextureType::type2DMultisample:
            // The last argument fixes the sample positions, the same for all texels and formats of
            // equal sample count, so attachments can be combined.
            glTextureStorage2DMultisample(name, GLsizei(d.sampleCount), info.internalFormat, GLsizei(d.width),
                                          GLsizei(d.height), GL_TRUE);
            break;
        case TextureType::type2DArray:
            glTextureStorage3D(name, levelCount, info.internalFormat, GLsizei(d.width), GLsizei(d.height), GLsizei(d.arrayLength));
            break;
        case TextureType::type3D:
            glTextureStorage3D(name, levelCount, info.internalFormat, GLsizei(d.width), GLsizei(d.height), GLsizei(d.depth));
            break;
        }
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &name);
            throw GpuError("The GPU cannot make a texture of " + std::to_string(d.width) + " x " + std::to_string(d.height));
        }
        // A texture sampled without a sampler object uses its own parameters; GL's
        // default minification wants mipmaps, which would make it read as black, and
        // an integer texture with linear filtering reads as 0. Multisampled
        // textures have no sampling parameters.
        if (d.textureType != TextureType::type2DMultisample) {
            const GLint filter = pixelFormatInfo(d.pixelFormat).isInteger ? GL_NEAREST : GL_LINEAR;
            const GLint mipFilter = pixelFormatInfo(d.pixelFormat).isInteger ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR;
            glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, d.mipmapLevelCount > 1 ? mipFilter : filter);
            glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, filter);
            glTextureParameteri(name, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTextureParameteri(name, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTextureParameteri(name, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
        }
        gpu::label(GL_TEXTURE, name, d.label);
        return std::make_shared<Texture>(impl_->releases, name, d);
    });
}

std::shared_ptr<SamplerState> GlDevice::makeSamplerState(const SamplerDescriptor& d)
{
    return impl_->withContext([&] {
        GLuint name = 0;
        glCreateSamplers(1, &name);
        glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, minFilter(d.minFilter, d.mipFilter));
        glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, d.magFilter == SamplerMinMagFilter::linear ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(name, GL_TEXTURE_WRAP_S, addressMode(d.sAddressMode));
        glSamplerParameteri(name, GL_TEXTURE_WRAP_T, addressMode(d.tAddressMode));
        glSamplerParameteri(name, GL_TEXTURE_WRAP_R, addressMode(d.rAddressMode));
        // The border colour matters only where an address mode clamps to the border, which is what
        // clampToZero uses.
        const GLfloat transparentBlack[4] = {0, 0, 0, 0};
        glSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, transparentBlack);
        // GL raises an error for the parameter without the extension, and a value of 1 is the
        // default anyway. Requests above 16 are cut to 16.
        if (impl_->anisotropy && d.maxAnisotropy > 1)
            glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY, float(std::min(d.maxAnisotropy, 16u)));
        // Makes sRGB textures return their stored bytes unconverted. Without the extension the
        // sampler decodes as usual, so callers can look at the limit first.
        if (!d.decodesSrgb && limits().samplersSkipSrgbDecode)
            glSamplerParameteri(name, GL_TEXTURE_SRGB_DECODE_EXT, GL_SKIP_DECODE_EXT);
        gpu::label(GL_SAMPLER, name, d.label);
        return std::make_shared<SamplerState>(impl_->releases, name, d);
    });
}

std::shared_ptr<RenderPipelineState> GlDevice::makeRenderPipelineState(const RenderPipelineDescriptor& d)
{
    if (!d.vertexFunction || d.vertexFunction->stage() != ShaderStage::vertex)
        throw GpuError("The pipeline " + d.label + " needs a vertex function");
    if (d.fragmentFunction && d.fragmentFunction->stage() != ShaderStage::fragment)
        throw GpuError("The function " + d.fragmentFunction->name() + " is not a fragment function");
    // Plain pointers suffice, as the descriptor keeps the functions alive until this call returns.
    // Without a fragment function the program has a vertex stage alone.
    std::vector<const ShaderFunction*> stages{d.vertexFunction.get()};
    if (d.fragmentFunction) stages.push_back(d.fragmentFunction.get());
    // The label wins, then the fragment function's name, then the vertex function's. It appears in
    // link errors and as the GL object's label.
    const std::string name = d.label.empty() ? (d.fragmentFunction ? d.fragmentFunction->name() : d.vertexFunction->name()) : d.label;
    return impl_->withContext([&] {
        const LinkedProgram linked = linkProgram(stages, name, d.binaryArchives);
        gpu::label(GL_PROGRAM, linked.program, name);
        return std::make_shared<RenderPipelineState>(impl_->releases, linked.program, d, linked.origin);
    });
}

std::shared_ptr<ComputePipelineState> GlDevice::makeComputePipelineState(const ComputePipelineDescriptor& d)
{
    if (!d.computeFunction || d.computeFunction->stage() != ShaderStage::compute)
        throw GpuError("The pipeline " + d.label + " needs a compute function");
    const std::string name = d.label.empty() ? d.computeFunction->name() : d.label;
    return impl_->withContext([&] {
        const LinkedProgram linked = linkProgram({d.computeFunction.get()}, name, d.binaryArchives);
        GLint size[3] = {1, 1, 1};
        // The work group size is set in the shader source, so it is read from the linked program,
        // which also works for one loaded from an archive.
        glGetProgramiv(linked.program, GL_COMPUTE_WORK_GROUP_SIZE, size);
        gpu::label(GL_PROGRAM, linked.program, name);
        ComputePipelineDescriptor copy = d;
        if (copy.label.empty()) copy.label = name;
        return std::make_shared<ComputePipelineState>(impl_->releases, linked.program, std::move(copy),
                                                      Size3{uint32_t(size[0]), uint32_t(size[1]), uint32_t(size[2])},
                                                      linked.origin);
    });
}

std::shared_ptr<PipelineArchive> GlDevice::makePipelineArchive(const std::filesystem::path& directory)
{
    // No binary format means nothing could be stored. linkProgram skips null archives, so callers
    // may pass the result on unchecked.
    if (impl_->binaryFormats <= 0) return nullptr;
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    // A folder that cannot be made costs only the archive: pipelines are then compiled each time.
    if (ec) {
        log().notice("No pipeline archive: the folder " + directory.string() + " cannot be made");
        return nullptr;
    }
    return std::make_shared<PipelineArchive>(directory, impl_->driverIdentity);
}

void GlDevice::replaceRegion(const Texture& texture, Region region, uint32_t level, const void* bytes, size_t bytesPerRow)
{
    if (texture.isMemoryless() || texture.sampleCount() > 1) throw GpuError("Only single-sampled textures with memory take uploads");
    const auto& info = pixelFormatInfo(texture.pixelFormat());
    const auto& glFormat = glPixelFormat(texture.pixelFormat());
    // The row length goes to GL in whole pixels, so the stride must divide evenly and cover the
    // region. For 100 pixels of 4 bytes, 512 passes, while 396 is too short and 402 is not a
    // multiple.
    if (bytesPerRow % info.bytesPerPixel != 0 || bytesPerRow < size_t(region.size.width) * info.bytesPerPixel)
        throw GpuError("bytesPerRow does not fit the texture's rows");
    const uint32_t levelWidth = std::max(1u, texture.width() >> level);
    const uint32_t levelHeight = std::max(1u, texture.height() >> level);
    if (level >= texture.mipmapLevelCount() || region.origin.x + region.size.width > levelWidth ||
        region.origin.y + region.size.height > levelHeight)
        throw GpuError("The region lies outside the texture");
    impl_->withContext([&] {
        // Counted in pixels, not bytes: a stride of 512 bytes at 4 bytes a pixel is 128. GL then
        // skips the unused end of each row.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(bytesPerRow / info.bytesPerPixel));
        if (texture.descriptor().textureType == TextureType::type2D)
            glTextureSubImage2D(glName(texture), GLint(level), GLint(region.origin.x), GLint(region.origin.y),
                                GLsizei(region.size.width), GLsizei(region.size.height), glFormat.clientFormat, glFormat.clientType, bytes);
        else
            glTextureSubImage3D(glName(texture), GLint(level), GLint(region.origin.x), GLint(region.origin.y),
                                GLint(region.origin.z), GLsizei(region.size.width), GLsizei(region.size.height),
                                GLsizei(region.size.depth), glFormat.clientFormat, glFormat.clientType, bytes);
        // The setting belongs to the context, and later uploads on it, which expect tight rows,
        // would otherwise skip through their data.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    });
}

void GlDevice::writeBuffer(const Buffer& buffer, size_t offset, const void* bytes, size_t size)
{
    // Subtracting instead of adding avoids a wrap-around for huge values. With a length of 100 and
    // an offset of 90, 20 bytes are more than the 10 left and are refused.
    if (offset > buffer.length() || size > buffer.length() - offset) throw GpuError("The write lies outside the buffer");
    // Mapped buffers are written directly and need no context. The copy does not wait for the GPU,
    // so the caller must not overwrite a range that submitted commands still read.
    if (buffer.contents()) {
        std::memcpy(static_cast<std::byte*>(buffer.contents()) + offset, bytes, size);
        return;
    }
    impl_->withContext([&] { glNamedBufferSubData(glName(buffer), GLintptr(offset), GLsizeiptr(size), bytes); });
}

// Waits until the GPU has finished the work that writes the texture, so it stalls the render
// thread. It returns the whole level, layer after layer, with no padding between rows.
std::vector<uint8_t> GlDevice::readPixels(const Texture& texture, uint32_t level)
{
    if (!impl_->onRenderThread()) throw std::logic_error("readPixels belongs to the render thread");
    if (level >= texture.mipmapLevelCount()) throw GpuError("The texture has no such level");
    if (texture.isMemoryless() || texture.sampleCount() > 1) throw GpuError("Only single-sampled textures with memory can be read back");
    impl_->makeRenderCurrent();
    const auto& info = pixelFormatInfo(texture.pixelFormat());
    const auto& glFormat = glPixelFormat(texture.pixelFormat());
    const size_t width = std::max(1u, texture.width() >> level);
    const size_t height = std::max(1u, texture.height() >> level);
    // Only 3D textures lose depth with each level; arrays keep their layers and cubes their six
    // faces.
    const size_t layers = texture.descriptor().textureType == TextureType::type2D ? 1
                          : texture.descriptor().textureType == TextureType::typeCube ? 6
                          : texture.descriptor().textureType == TextureType::type3D ? std::max<size_t>(1, texture.depth() >> level)
                                                                                     : texture.descriptor().arrayLength;
    // Level 2 of a 256-pixel cube with 4 bytes a pixel takes 64 * 64 * 6 * 4 = 98304 bytes.
    std::vector<uint8_t> pixels(width * height * layers * info.bytesPerPixel);
    glGetTextureImage(glName(texture), GLint(level), glFormat.clientFormat, glFormat.clientType, GLsizei(pixels.size()), pixels.data());
    return pixels;
}

namespace {

const char* glErrorName(GLenum error)
{
    switch (error) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
    case GL_CONTEXT_LOST: return "GL_CONTEXT_LOST";
    }
    return "an unknown GL error";
}

} // namespace

// Runs the commands and returns a fence that the caller owns until releaseFence. GL errors do not
// throw; they are kept in the record and come out through executionReport.
Device::Fence GlDevice::execute(const CommandBuffer& buffer)
{
    Impl& impl = *impl_;
    impl.makeRenderCurrent();
    impl.drainReleases();
    std::unique_ptr<FenceRecord> record;
    if (!impl.spareFences.empty()) {
        // A reused record brings its queries along, but its error and clock times have to be
        // cleared.
        record = std::move(impl.spareFences.back());
        impl.spareFences.pop_back();
    } else {
        record = std::make_unique<FenceRecord>();
        if (impl.timestamps) glCreateQueries(GL_TIMESTAMP, 2, record->queries);
    }
    record->error.clear();
    // Errors left by earlier immediate calls are not this buffer's.
    while (glGetError() != GL_NO_ERROR) {
    }
    if (impl.timestamps) {
        impl.calibrateTimestamps(monotonicNow());
        glQueryCounter(record->queries[0], GL_TIMESTAMP);
    }
    // A clockEnd above 0 tells executionReport that clock times are valid, so times from an
    // earlier use must not remain.
    record->clockStart = record->clockEnd = 0;
    if (impl.clockTimes) record->clockStart = monotonicNow();
    // Without a window of its own the device passes null, so the executor does not get the hidden
    // window to present to.
    impl.executor->execute(buffer, impl.ownsWindow ? nullptr : impl.window);
    if (impl.timestamps) glQueryCounter(record->queries[1], GL_TIMESTAMP);
    if (impl.clockTimes) {
        // The executor's closing barrier has already waited for the
        // rasteriser's threads; the finish costs nothing then and makes sure.
        glFinish();
        record->clockEnd = monotonicNow();
    }
    if (glGetGraphicsResetStatus() != GL_NO_ERROR) {
        record->error = "The GPU context was lost";
    } else if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        // Only the first error is named; the others are dropped so they are not blamed on a later
        // call.
        record->error = std::string("The GPU reported ") + glErrorName(error) + " while running the command buffer";
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    // Placed after the end timestamp, so once the fence is reached both queries have been written
    // too.
    record->sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Sends the commands and the fence to the GPU now instead of whenever the driver next sees
    // fit.
    glFlush();
    // Ownership passes to the caller as an untyped pointer; releaseFence takes it back into a
    // unique_ptr.
    return record.release();
}

// Meant to be called after the fence is reached and before it is released. A null fence gives an
// empty report.
Device::ExecutionReport GlDevice::executionReport(Fence fence)
{
    ExecutionReport report;
    if (!fence) return report;
    auto* record = static_cast<FenceRecord*>(fence);
    report.error = record->error;
    if (impl_->timestamps && record->queries[0] != 0) {
        impl_->makeRenderCurrent();
        GLuint64 start = 0, end = 0;
        // Asking for the result blocks until the GPU has written it, so calling this too early
        // stalls.
        glGetQueryObjectui64v(record->queries[0], GL_QUERY_RESULT, &start);
        glGetQueryObjectui64v(record->queries[1], GL_QUERY_RESULT, &end);
        // Turns nanoseconds into seconds and shifts them to the monotonic clock. With an offset of
        // 6.001 a reading of 4,000,000,000 ns becomes 10.001 s.
        report.gpuStartTime = double(start) * 1e-9 + impl_->timestampOffset;
        report.gpuEndTime = double(end) * 1e-9 + impl_->timestampOffset;
    } else if (record->clockEnd > 0) {
        report.gpuStartTime = record->clockStart;
        report.gpuEndTime = record->clockEnd;
    }
    return report;
}

void GlDevice::setWorkerHook(std::function<void()> hook) { impl_->workerHook = std::move(hook); }

void GlDevice::setPassTimer(std::function<void(std::string_view, double)> timer)
{
    impl_->executor->setPassTimer(std::move(timer));
}

void GlDevice::setSwapObserver(std::function<void(const Drawable&, double)> observer)
{
    impl_->swapObserver = std::move(observer);
}

// Gives up the render context so another thread can take it with adoptRenderThread. Called
// elsewhere it does nothing, since that thread does not hold the context.
void GlDevice::releaseRenderThread()
{
    if (!impl_->onRenderThread()) return;
    glFinish();
    SDL_GL_MakeCurrent(impl_->window, nullptr);
    // The empty id matches no thread, so until adoption every thread counts as a worker and the
    // old one no longer binds the render context in withContext.
    impl_->renderThread = std::thread::id();
}

// Call it on the new thread after releaseRenderThread has run on the old one; a context can be
// current on only one thread at a time.
void GlDevice::adoptRenderThread()
{
    impl_->renderThread = std::this_thread::get_id();
    SDL_GL_MakeCurrent(impl_->window, impl_->context);
}

// Returns true when there is nothing left to wait for and false only on a timeout. A timeout of 0
// merely polls.
bool GlDevice::waitForFence(Fence fence, double timeoutSeconds)
{
    if (!fence) return true;
    impl_->makeRenderCurrent();
    // NaN waits not at all; an endless wait is capped at about 30 years, which still fits the nanosecond count.
    const double seconds = timeoutSeconds > 0 ? std::min(timeoutSeconds, 1e9) : 0.0;
    const auto nanoseconds = GLuint64(seconds * 1e9);
    // The flush bit makes sure the fence has been sent before waiting; an unsent one could never
    // be reached.
    const GLenum result = glClientWaitSync(static_cast<FenceRecord*>(fence)->sync, GL_SYNC_FLUSH_COMMANDS_BIT, nanoseconds);
    if (result == GL_WAIT_FAILED) {
        log().error("Waiting for a GPU fence failed");
        // Counts as finished, so a caller that repeats the wait until it succeeds does not loop
        // for ever.
        return true;
    }
    return result != GL_TIMEOUT_EXPIRED;
}

// Takes back ownership of the record; the fence must not be used afterwards. Any thread may call
// it, and null is ignored.
void GlDevice::releaseFence(Fence fence)
{
    if (!fence) return;
    std::unique_ptr<FenceRecord> record(static_cast<FenceRecord*>(fence));
    if (!impl_->onRenderThread()) {
        // A queue released on another thread: the sync object is deleted where GL is current.
        std::lock_guard lock(impl_->abandonedMutex);
        impl_->abandonedFences.push_back(std::move(record));
        // Set after the push and under the lock, so the drain that sees it finds the record once
        // it holds the mutex.
        impl_->hasAbandonedFences = true;
        return;
    }
    impl_->makeRenderCurrent();
    glDeleteSync(record->sync);
    record->sync = nullptr;
    impl_->spareFences.push_back(std::move(record));
    // A fence given back is also a chance to free queued resources, so they do not have to wait
    // for the next command buffer.
    impl_->drainReleases();
}

} // namespace velorama::gpu
