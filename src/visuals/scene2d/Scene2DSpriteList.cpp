/*
 * Flattens a node tree into textured triangles: a recursive walk gathers the drawable sprites with
 * their accumulated transform, alpha and z, a stable sort orders them by z, and a loop writes six
 * vertices, one draw and one texture reference for each. The stages meet in pending_, which holds
 * raw sprite pointers, so the tree must stay alive and unchanged while build runs. spriteCount_
 * bounds what the accessors expose, since the arrays may be longer than the current frame needs.
 */
#include "visuals/scene2d/Scene2DSpriteList.h"

#include <algorithm>
#include <cmath>

namespace velorama {

void Scene2DSpriteList::visit(const SceneNode& node, const Affine& parent, double alpha, double z)
{
    if (node.hidden) return;
    // Each factor is clamped before it multiplies, so a child cannot be more opaque than its
    // parent: 0.5 under 0.5 gives 0.25, and 3.0 under 0.5 stays 0.5.
    const double nodeAlpha = alpha * std::clamp(node.alpha, 0.0, 1.0);
    const double nodeZ = z + node.zPosition;
    const double cs = std::cos(node.zRotation), sn = std::sin(node.zRotation);
    // parent · translate(position) · rotate · scale
    Affine local{cs * node.xScale, sn * node.xScale, -sn * node.yScale, cs * node.yScale, node.position.x,
                 node.position.y};
    Affine world{parent.a * local.a + parent.c * local.b,
                 parent.b * local.a + parent.d * local.b,
                 parent.a * local.c + parent.c * local.d,
                 parent.b * local.c + parent.d * local.d,
                 parent.a * local.tx + parent.c * local.ty + parent.tx,
                 parent.b * local.tx + parent.d * local.ty + parent.ty};
    // A node that fails this test emits nothing itself, yet its children are still visited, so an
    // untextured node can serve as a group.
    if (const auto* sprite = dynamic_cast<const SpriteNode*>(&node);
        sprite && sprite->texture && nodeAlpha > 0.0 && sprite->width != 0.0 && sprite->height != 0.0)
        pending_.push_back({sprite, world, nodeAlpha, nodeZ, uint32_t(pending_.size())});
    for (const auto& child : node.children()) visit(*child, world, nodeAlpha, nodeZ);
}

void Scene2DSpriteList::build(const SceneNode* root)
{
    pending_.clear();
    spriteCount_ = 0;
    if (!root) return;
    visit(*root, Affine{}, 1.0, 0.0);
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Pending& a, const Pending& b) { return a.z < b.z; });

    spriteCount_ = pending_.size();
    if (vertices_.size() < spriteCount_ * 6) vertices_.resize(spriteCount_ * 6);
    if (draws_.size() < spriteCount_) draws_.resize(spriteCount_);
    if (textures_.size() < spriteCount_) textures_.resize(spriteCount_);
    for (size_t i = 0; i < spriteCount_; ++i) {
        const Pending& p = pending_[i];
        const SpriteNode& s = *p.sprite;
        // A width of 10 with anchor x 0.25 gives x0 = -2.5 and x1 = 7.5, which puts the local
        // origin a quarter in from the left edge.
        const double x0 = -s.anchorPoint.x * s.width, x1 = x0 + s.width;
        const double y0 = -s.anchorPoint.y * s.height, y1 = y0 + s.height;
        auto corner = [&](double x, double y, float u, float v) {
            const Affine& m = p.transform;
            return Scene2DSpriteVertex{float(m.a * x + m.c * y + m.tx), float(m.b * x + m.d * y + m.ty), u, v,
                                       float(p.alpha)};
        };
        // The texture's top row (v = 0) at the sprite's top edge (y1).
        const auto bl = corner(x0, y0, 0, 1), br = corner(x1, y0, 1, 1), tr = corner(x1, y1, 1, 0),
                   tl = corner(x0, y1, 0, 0);
        Scene2DSpriteVertex* out = &vertices_[i * 6];
        out[0] = bl, out[1] = br, out[2] = tr, out[3] = bl, out[4] = tr, out[5] = tl;
        draws_[i] = {s.texture.get(), uint32_t(i * 6)};
        // This shared reference keeps the texture behind the raw pointer in draws_ alive until a
        // later build replaces or resets it.
        textures_[i] = s.texture;
    }
    // Drop references to textures no longer drawn, keeping the storage.
    for (size_t i = spriteCount_; i < textures_.size() && textures_[i]; ++i) textures_[i].reset();
}

} // namespace velorama
