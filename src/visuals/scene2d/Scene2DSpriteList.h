#pragma once

// The CPU half of drawing a scene's node tree: every visible sprite with a
// texture as two triangles in scene coordinates, with texture coordinates
// (v = 0 at the texture's top row) and the alpha it inherits, in draw order
// (the summed z, ties in tree order). Storage only grows: a frame with no
// more sprites than an earlier one allocates nothing.

#include "visuals/scene2d/SceneNode.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velorama {

struct Scene2DSpriteVertex {
    float x = 0.0f, y = 0.0f;   // scene units
    float u = 0.0f, v = 0.0f;
    float alpha = 1.0f;
};
static_assert(sizeof(Scene2DSpriteVertex) == 20);

struct Scene2DSpriteDraw {
    const gpu::Texture* texture = nullptr;
    uint32_t first = 0;   // six vertices from here
};

class Scene2DSpriteList {
public:
    void build(const SceneNode* root);

    std::span<const Scene2DSpriteVertex> vertices() const { return {vertices_.data(), spriteCount_ * 6}; }
    std::span<const Scene2DSpriteDraw> draws() const { return {draws_.data(), spriteCount_}; }
    // The textures of draws(), in the same order, to bind them.
    std::span<const std::shared_ptr<gpu::Texture>> textures() const { return {textures_.data(), spriteCount_}; }

private:
    struct Affine {
        double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;   // x' = a·x + c·y + tx, y' = b·x + d·y + ty
    };
    struct Pending {
        const SpriteNode* sprite;
        Affine transform;
        double alpha;
        double z;
        uint32_t order;
    };
    void visit(const SceneNode& node, const Affine& parent, double alpha, double z);

    std::vector<Pending> pending_;
    std::vector<Scene2DSpriteVertex> vertices_;
    std::vector<Scene2DSpriteDraw> draws_;
    std::vector<std::shared_ptr<gpu::Texture>> textures_;
    size_t spriteCount_ = 0;
};

} // namespace velorama
