/*
 * Turns a scene and camera into one recorded render pass. The constructor checks the shaders and
 * makes the depth states; each render then finds the pipeline for the target's format, fits the
 * depth surface, packs lights and camera into one uniform block, and uploads the instance matrices
 * before it opens the encoder and draws. Pipelines and the depth surface are kept between calls,
 * while the draw list is rebuilt each time.
 */
#include "visuals/scene3d/Scene3DRenderer.h"

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/Texture.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/Float3Math.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

#include <cmath>
#include <stdexcept>

namespace velorama {

namespace {

// Read by vrama_scene3d_vertex / _fragment at binding 0.
struct FrameUniforms {
    Matrix4 viewProjection;
    Float4 cameraPosition;
    Float4 skyAmbient;     // rgb: upper-hemisphere light
    Float4 groundAmbient;  // rgb: lower-hemisphere light
    // Only the first counts.x entries here and in lightColors are filled; the rest stay zero.
    Float4 lightDirections[Scene3D::maximumLights];  // xyz: towards the light
    Float4 lightColors[Scene3D::maximumLights];      // rgb × intensity
    Float4 counts;                                   // x: lights
};

// Binding 1, per draw.
struct DrawUniforms {
    Matrix4 transform;
    Float4 color;
    Float4 kind;  // x: 1 for a sky material
};

// The ambient light a unit environment gives: a pale sky above, warm earth below.
constexpr Float4 skyHemisphere{0.42f, 0.5f, 0.62f, 0.0f};
constexpr Float4 groundHemisphere{0.2f, 0.17f, 0.13f, 0.0f};

// Gathers what is the same for every draw of the pass. Lights are packed without gaps, so the
// shader can loop from 0 to counts.x.
FrameUniforms frameUniforms(const Scene3D& scene, const Scene3DCamera& camera)
{
    using namespace float3;
    FrameUniforms frame{};
    frame.viewProjection = camera.viewProjection();
    frame.cameraPosition = {camera.position.x, camera.position.y, camera.position.z, 1.0f};
    // A NaN or infinite intensity becomes 0, and a negative one is raised to 0. An intensity of
    // 0.5 gives a sky term of 0.21, 0.25, 0.31.
    const float environment = std::isfinite(scene.environmentIntensity) ? std::max(scene.environmentIntensity, 0.0f) : 0.0f;
    frame.skyAmbient = skyHemisphere * environment;
    frame.groundAmbient = groundHemisphere * environment;
    size_t count = 0;
    for (const auto& light : scene.lights) {
        // The count covers accepted lights only, so a null or degenerate light earlier in the list
        // does not use up a slot.
        if (!light || count == Scene3D::maximumLights) {
            continue;
        }
        const Float3 towards = sub(light->position, light->target);
        const float length = std::sqrt(lengthSquared(towards));
        // The negated test also catches a NaN length, which `length <= 0` would let through to the
        // division.
        if (!(length > 0.0f)) {
            continue;
        }
        const Float3 direction = scale(towards, 1.0f / length);
        frame.lightDirections[count] = {direction.x, direction.y, direction.z, 0.0f};
        frame.lightColors[count] = Float4{light->color.x, light->color.y, light->color.z, 0.0f} * light->intensity;
        ++count;
    }
    frame.counts = {float(count), 0.0f, 0.0f, 0.0f};
    return frame;
}

} // namespace

Scene3DRenderer::Scene3DRenderer(gpu::Device& device) : Scene3DRenderer(device, VramaShaderCache::shared()) {}

// Looks up both functions at once so that a missing shader is reported at construction, not at the
// first frame.
Scene3DRenderer::Scene3DRenderer(gpu::Device& device, VramaShaderCache& shaders)
    : device_(device), shaders_(shaders), uploads_(device)
{
    std::shared_ptr<gpu::ShaderLibrary> library;
    try {
        library = shaders_.library(device);
    } catch (const std::exception&) {
        throw GeneratedVisualBackendError::missingShader("default library");
    }
    for (const char* name : {vertexFunctionName, fragmentFunctionName}) {
        if (!shaders_.function(library, name)) {
            throw GeneratedVisualBackendError::missingShader(name);
        }
    }
    solidDepth_ = device_.makeDepthStencilState({gpu::CompareFunction::less, true, "3-D scene solids"});
    // Sky passes the test everywhere and leaves depth at the cleared 1.0, so solids drawn later
    // cover it wherever they are.
    skyDepth_ = device_.makeDepthStencilState({gpu::CompareFunction::always, false, "3-D scene sky"});
}

std::shared_ptr<gpu::RenderPipelineState> Scene3DRenderer::pipelineFor(gpu::PixelFormat color)
{
    // A reference into the map: a new format gets a null entry here, and assigning `pipeline`
    // below fills the cache. Where a function is missing or the build fails, the entry is erased
    // and the reference must not be used again, hence the immediate throw.
    auto& pipeline = pipelines_[uint32_t(color)];
    if (pipeline) {
        return pipeline;
    }
    auto library = shaders_.library(device_);
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.label = "3-D scene";
    descriptor.vertexFunction = shaders_.function(library, vertexFunctionName);
    descriptor.fragmentFunction = shaders_.function(library, fragmentFunctionName);
    if (!descriptor.vertexFunction) {
        pipelines_.erase(uint32_t(color));
        throw GeneratedVisualBackendError::missingShader(vertexFunctionName);
    }
    if (!descriptor.fragmentFunction) {
        pipelines_.erase(uint32_t(color));
        throw GeneratedVisualBackendError::missingShader(fragmentFunctionName);
    }
    descriptor.colorAttachments[0].pixelFormat = color;
    descriptor.depthAttachmentPixelFormat = gpu::PixelFormat::depth32Float;
    gpu::VertexDescriptor vertex;
    // Position lies at byte 0 and normal at byte 12 of a 24-byte vertex, both read from vertex
    // buffer 0.
    vertex.attributes[0] = {gpu::VertexFormat::float3, offsetof(Scene3DVertex, position), 0};
    vertex.attributes[1] = {gpu::VertexFormat::float3, offsetof(Scene3DVertex, normal), 0};
    vertex.layouts[0].stride = sizeof(Scene3DVertex);
    descriptor.vertexDescriptor = vertex;
    try {
        pipeline = shaders_.renderPipeline(device_, descriptor);
    } catch (const std::exception&) {
        pipelines_.erase(uint32_t(color));
        throw GeneratedVisualBackendError::missingShader(fragmentFunctionName);
    }
    return pipeline;
}

void Scene3DRenderer::render(Scene3D& scene, const Scene3DCamera& camera, gpu::CommandBuffer& commandBuffer,
                             const gpu::RenderPassDescriptor& pass)
{
    const auto& target = pass.colorAttachments[0].texture;
    if (!target) {
        throw GeneratedVisualBackendError::encoderCreation("3-D scene pass");
    }
    // A width or height of 0 means unset and takes the target's own. The depth surface and the
    // viewport both use the result.
    const uint32_t width = width_ > 0 ? width_ : target->width();
    const uint32_t height = height_ > 0 ? height_ : target->height();
    const auto pipeline = pipelineFor(target->pixelFormat());

    if (!depth_ || depth_->width() != width || depth_->height() != height) {
        try {
            depth_ = device_.makeTexture(gpu::TextureDescriptor::texture2D(
                gpu::PixelFormat::depth32Float, width, height, gpu::textureUsageRenderTarget, "3-D scene depth"));
        } catch (const std::exception&) {
            // Drops the old surface of the wrong size, which would otherwise pass the null check
            // below after a failed allocation.
            depth_.reset();
        }
        if (!depth_) {
            throw GeneratedVisualBackendError::resourceAllocation("3-D scene depth");
        }
    }

    // Works on a copy, so the caller's pass is unchanged; its colour store action carries over.
    gpu::RenderPassDescriptor descriptor = pass;
    auto& color = descriptor.colorAttachments[0];
    color.loadAction = gpu::LoadAction::clear;
    color.clearColor = {clearColor.x, clearColor.y, clearColor.z, clearColor.w};
    descriptor.depthAttachment.texture = depth_;
    descriptor.depthAttachment.loadAction = gpu::LoadAction::clear;
    // Depth is cleared at the start of each pass and not read after it, so its contents need not
    // be kept.
    descriptor.depthAttachment.storeAction = gpu::StoreAction::dontCare;
    descriptor.depthAttachment.clearDepth = 1.0;

    const FrameUniforms frame = frameUniforms(scene, camera);

    // Instances go up before the pass opens: a failure leaves no half-recorded pass.
    struct Draw {
        // Borrowed from scene.meshes, which must not change until the draws are encoded.
        Scene3DMesh* mesh;
        std::shared_ptr<gpu::Buffer> instances;
        bool sky;
    };
    std::vector<Draw> draws;
    // Two rounds over the meshes, sky at 1 and the others at 0, each keeping scene order: solid A,
    // sky B, solid C are drawn as B, A, C.
    for (int skyFirst = 1; skyFirst >= 0; --skyFirst) {
        for (const auto& mesh : scene.meshes) {
            if (!mesh || mesh->drawCount() == 0 || mesh->geometry().indices.empty()) {
                continue;
            }
            const bool sky = mesh->material() && mesh->material()->kind == Scene3DMaterial::Kind::sky;
            if (sky != bool(skyFirst)) {
                continue;
            }
            const auto& matrices = mesh->instanceMatrices();
            // Only the drawn instances are copied, 64 bytes each, so 3 of 10 take 192 bytes.
            // setDrawCount's clamp keeps the read inside the vector.
            auto instances = uploads_.upload(matrices.data(), mesh->drawCount() * sizeof(Matrix4), commandBuffer);
            // Asking for the mesh buffers here creates them now; the encoding loop below then gets
            // the kept ones.
            if (!instances || !mesh->vertexBuffer(device_) || !mesh->indexBuffer(device_)) {
                throw GeneratedVisualBackendError::resourceAllocation("3-D scene mesh");
            }
            draws.push_back({mesh.get(), std::move(instances), sky});
        }
    }

    gpu::RenderCommandEncoder encoder;
    try {
        encoder = commandBuffer.makeRenderCommandEncoder(descriptor, "3-D scene");
    } catch (const std::logic_error&) {
        throw GeneratedVisualBackendError::encoderCreation("3-D scene pass");
    }
    encoder.setViewport({0, 0, double(width), double(height), 0, 1});
    encoder.setRenderPipelineState(pipeline);
    encoder.setCullMode(gpu::CullMode::none);
    encoder.setBytes(&frame, sizeof(frame), 0);
    for (const Draw& draw : draws) {
        // A mesh without a material is drawn as a white standard one.
        const Scene3DMaterial material = draw.mesh->material() ? *draw.mesh->material() : Scene3DMaterial{};
        const DrawUniforms uniforms{draw.mesh->transform(), material.color, {draw.sky ? 1.0f : 0.0f, 0, 0, 0}};
        encoder.setDepthStencilState(draw.sky ? skyDepth_ : solidDepth_);
        encoder.setBytes(&uniforms, sizeof(uniforms), 1);
        encoder.setStorageBuffer(draw.instances, 0, draw.mesh->drawCount() * sizeof(Matrix4), 2);
        encoder.setVertexBuffer(draw.mesh->vertexBuffer(device_), 0, 0);
        encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, uint32_t(draw.mesh->geometry().indices.size()),
                                      gpu::IndexType::uint32, draw.mesh->indexBuffer(device_), 0,
                                      uint32_t(draw.mesh->drawCount()));
    }
    encoder.endEncoding();
}

} // namespace velorama
